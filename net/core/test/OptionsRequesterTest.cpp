/*
 * Checks that a requester and its source agree on one registration, whichever side starts it.
 * ListSource keeps plain pointers and tells a requester of its source through SetSource, while
 * SetSource on the requester's side ends up in the source's list. Neither side owns the other, so
 * whichever dies first has to undo the link.
 */
#include "net/core/OptionsRequester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "config/Options.h"

using namespace Corvane;

namespace {

// A source that keeps its requesters as the features controller client does.
class ListSource : public OptionsSource {
public:
    ~ListSource() override
    {
        // Each removal erases from the vector, which would invalidate a range-for, so the loop
        // takes the front until none is left.
        while (!requesters.empty())
            RemoveOptionsRequester(requesters.front());
    }
    bool AddOptionsRequester(OptionsRequester* requester) override
    {
        if (!requester || Holds(requester))
            return false;
        // Entered before SetSource, so a call back into this method finds the requester held and
        // returns false instead of recursing.
        requesters.push_back(requester);
        requester->SetSource(this);
        return true;
    }
    bool RemoveOptionsRequester(OptionsRequester* requester) override
    {
        auto it = std::find(requesters.begin(), requesters.end(), requester);
        if (it == requesters.end())
            return false;
        // Erased first for the same reason: a nested removal finds nothing and stops.
        requesters.erase(it);
        requester->SetSource(nullptr);
        return true;
    }
    bool Holds(OptionsRequester* requester) const
    {
        // A duplicate entry would count 2 and read as not held.
        return std::count(requesters.begin(), requesters.end(), requester) == 1;
    }
    void Push(const Options& options)
    {
        // OnOptions must not add or remove requesters here, since that would invalidate the loop's
        // iterators.
        for (OptionsRequester* requester : requesters)
            requester->OnOptions(options);
    }

    std::vector<OptionsRequester*> requesters;
};

class CountingRequester : public OptionsRequester {
public:
    void OnOptions(const Options&) override { ++calls; }
    int calls = 0;
};

TEST(OptionsRequesterTest, RegistrationConvergesFromEitherSide)
{
    ListSource a;
    ListSource b;
    CountingRequester by_requester;
    CountingRequester by_source;

    by_requester.SetSource(&a);
    EXPECT_TRUE(a.AddOptionsRequester(&by_source));
    EXPECT_FALSE(a.AddOptionsRequester(&by_source));
    by_requester.SetSource(&a);  // again: nothing changes
    EXPECT_EQ(2u, a.requesters.size());
    EXPECT_TRUE(a.Holds(&by_requester) && a.Holds(&by_source));
    EXPECT_EQ(&a, by_requester.GetSource());
    EXPECT_EQ(&a, by_source.GetSource());

    Options options;
    a.Push(options);
    EXPECT_EQ(1, by_requester.calls);
    EXPECT_EQ(1, by_source.calls);

    // Moving to another source leaves the first one.
    by_requester.SetSource(&b);
    EXPECT_FALSE(a.Holds(&by_requester));
    EXPECT_TRUE(b.Holds(&by_requester));
    // Removal from the source side clears the requester's pointer.
    EXPECT_TRUE(a.RemoveOptionsRequester(&by_source));
    EXPECT_FALSE(a.RemoveOptionsRequester(&by_source));
    EXPECT_EQ(nullptr, by_source.GetSource());
    by_requester.SetSource(nullptr);
    EXPECT_TRUE(b.requesters.empty());
    EXPECT_EQ(nullptr, by_requester.GetSource());
}

TEST(OptionsRequesterTest, ARequesterThatDiesLeavesItsSource)
{
    ListSource source;
    {
        CountingRequester requester;
        requester.SetSource(&source);
        EXPECT_EQ(1u, source.requesters.size());
    }
    EXPECT_TRUE(source.requesters.empty());
    // And a source that dies first detaches its requesters.
    auto dying = std::make_unique<ListSource>();
    CountingRequester survivor;
    dying->AddOptionsRequester(&survivor);
    // The destructor of ListSource removes survivor, which clears its pointer.
    dying.reset();
    EXPECT_EQ(nullptr, survivor.GetSource());
}

}  // namespace
