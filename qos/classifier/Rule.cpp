/*
 * Loads classification rules from option groups and compares them with one another. Rule::Reload
 * hands itself to the general processor of one field after another; PredicateParser cuts a field's
 * text into items, turns them into intervals and stores them through Rule::AddPredicate. A parse
 * runs in a fixed order: Init, then Next until it returns kEnd, then PostProcess, which
 * complements the finished list for NOT_EQUAL. AddPredicate also records the field id in the
 * process-wide registry from which the rule tree takes its candidate fields. Covers, Dominates and
 * IsDisjoint depend on the interval lists built this way.
 */
#include "qos/classifier/Rule.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "config/Options.h"
#include "qos/classifier/ProcessorTable.h"
#include "runtime/AddressText.h"
#include "runtime/NumberParse.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

// Indexed by predicate id, so the order must match the kPred constants. SetTrace of the rule tree
// also searches for these texts, so changing one changes what a trace request must name.
const char* const kDisplayNames[kPredicateCount] = {
    "Src IPv4", "Dest IPv4",    "Src IPv6",   "Dest IPv6", "Src Port", "Dest Port", "Protocol",
    "Dscp",     "Tos Priority", "Precedence", "Vlan Id",   "Is Mesh",  "Is IPv6",
};

// Indexed by Rule::Action, from kDeny (0) to kUndefined (4).
const char* const kActionNames[] = {"Deny", "Accept", "Not Match", "Match", "Undefined"};

// The predicates that rule options fill, in the order they are read.
const int kOptionPredicates[] = {kPredSrcIPv4,  kPredDestIPv4, kPredSrcPort, kPredDestPort,
                                 kPredProtocol, kPredDscp,     kPredTos,     kPredPrecedence,
                                 kPredVlanId,   kPredIsMesh,   kPredIsIPv6};

constexpr int kMaxServiceLevelId = 31;
// Counted in bytes. Longer text is cut without a message, possibly in the middle of an item.
constexpr size_t kMaxPredicateText = 399;

std::set<int>& RegistryIds()
{
    static std::set<int> ids;
    return ids;
}

// A mask whose complement is 2^k - 1 (all its one bits at the top).
bool IsPrefixMask(uint32_t mask)
{
    // For 0xFFFFFF00 the complement is 0xFF, and 0xFF & 0x100 is 0. For 0xFF00FF00 it is
    // 0x00FF00FF, and the AND with 0x00FF0100 leaves 0x00FF0000, so the mask is refused. Mask 0
    // passes as well: its complement plus one wraps to 0.
    const uint32_t inverse = ~mask;
    return (inverse & (inverse + 1)) == 0;
}

bool IsPrefixMask(const UInt128& mask)
{
    const UInt128 inverse = mask.Not();
    return inverse.And(inverse.Add32(1)) == UInt128::Zero();
}

// The item kinds of an address field; -1 for a text that is neither.
int AddressItemKind(const char* item)
{
    // Only the prefix is looked at here; ParseIPv6Item later decides whether an address follows
    // it.
    if (strncmp(item, "INET6;", 6) == 0)
        return kValueIPv6;
    const bool socket_form = strncmp(item, "INET;", 5) == 0;
    const char* cursor = socket_form ? item + 5 : item;
    uint32_t address = 0;
    if (!ScanDottedQuad(&address, &cursor))
        return -1;
    // The socket-address form may carry a port, which is ignored.
    if (*cursor == '\0' || (socket_form && *cursor == ';'))
        return kValueIPv4;
    return -1;
}

// The IPv4 address of an item of kind 1.
uint32_t ParseIPv4Item(const char* item)
{
    // The scan result is not tested below, so the item must already have been classified as
    // kValueIPv4 by AddressItemKind, as Init and Next do.
    const char* cursor = item;
    if (strncmp(item, "INET;", 5) == 0)
        cursor += 5;
    uint32_t address = 0;
    ScanDottedQuad(&address, &cursor);
    return address;
}

// The IPv6 address of an item "INET6;<address>[;<port>]".
bool ParseIPv6Item(const char* item, UInt128* out)
{
    // Skips the six characters of "INET6;", so the caller must have checked the prefix.
    std::string host(item + 6);
    size_t semicolon = host.find(';');
    if (semicolon != std::string::npos)
        host.resize(semicolon);
    uint8_t bytes[16];
    // inet_pton returns 1 only for a well-formed address. On failure the output value is left as
    // it was.
    if (inet_pton(AF_INET6, host.c_str(), bytes) != 1)
        return false;
    *out = Ipv6BytesToValue(bytes);
    return true;
}

}  // namespace

const char* PredicateDisplayName(int id)
{
    return id >= 0 && id < kPredicateCount ? kDisplayNames[id] : "";
}

// ---------------------------------------------------------------------------------------
// PredicateRegistry

void PredicateRegistry::Clear()
{
    RegistryIds().clear();
}

void PredicateRegistry::Add(int id)
{
    RegistryIds().insert(id);
}

std::vector<int> PredicateRegistry::Ids()
{
    // The set keeps the ids sorted and free of duplicates, however many rules use a field.
    return std::vector<int>(RegistryIds().begin(), RegistryIds().end());
}

// ---------------------------------------------------------------------------------------
// Rule

Rule::Rule(int kind, int id) : m_kind(kind), m_id(id) {}

bool Rule::Reload(const Group* group)
{
    if (!group)
        return false;
    if (m_kind == kService) {
        m_star_lookup = true;
        int level = 0;
        // The level is checked in a local first, so an invalid one never reaches m_service_level.
        GetOptionInt(group, "service_level", &level, 0);
        if (level < 0 || level > kMaxServiceLevelId) {
            PrintLevel(2, "Rule::Reload(), service_level_id : %d is invalid\n", level);
            return false;
        }
        m_service_level = level;
    }
    for (int id : kOptionPredicates) {
        // Protocol 0 and both flags off select the plain general processor, which exists for all
        // ids in the list.
        MssgProcessor* processor = ProcessorTable::Get(id, 0, false, false);
        if (!processor->Reload(this, group))
            return false;
        if (id == kPredIsMesh) {
            // Only a service or filter rule with a mesh condition changes the star lookup: a first
            // interval starting at 0 keeps it on, one starting at 1 turns it off, as does any
            // higher start. Without a mesh condition it stays on.
            const IntervalList& mesh = m_predicates[kPredIsMesh];
            m_star_lookup = true;
            if (!mesh.empty()) {
                uint32_t low = static_cast<const Interval32*>(mesh.front().get())->Low();
                m_star_lookup = low <= 1 ? 1 - low : 0;
            }
        }
    }
    // m_used counts the fields that received an interval, so 0 means that the rule would match any
    // packet.
    if (m_used == 0) {
        Print("The rule is empty\n");
        return false;
    }
    if (m_kind == kFilter) {
        int allow = 0;
        GetOptionInt(group, "allow", &allow, 0);
        // An allow value of 1 or more accepts; 0 or a negative value denies.
        m_action = allow >= 1 ? kAccept : kDeny;
    }
    m_matches = 0;
    return true;
}

bool Rule::AddPredicate(int id, IntervalIntf* interval, int kind)
{
    (void)kind;
    // The failure returns leave the interval with the caller; PredicateParser::Add deletes it
    // then.
    if (!interval) {
        Print("invalid interval: %s\n", "NULL interval");
        return false;
    }
    if (!interval->IsValid()) {
        Print("invalid interval: %s\n", interval->ToString().Text());
        return false;
    }
    // The id stays registered even if the rule later fails to load. A field that no listed rule
    // constrains gives an empty trial split, and ChoosePredicate passes it over.
    PredicateRegistry::Add(id);
    IntervalList& list = m_predicates[id];
    if (list.empty())
        ++m_used;
    // Masked intervals are stored as they come, without ordering or joining, because they do not
    // describe one contiguous range.
    if (list.empty() || interval->IsMasked()) {
        list.emplace_back(interval);
        return true;
    }
    const IntervalIntf* tail = list.back().get();
    // Refusing an interval that ends below the tail also means that the new interval's high bound
    // is the highest so far, so the join below has to adjust only the low bound.
    if (interval->EndsBelow(tail)) {
        Print("Rule::AddPredicate failed: intervals or values should be in asending non "
              "consecutive order Tail = %s, interval = %s\n",
              tail->ToString().Text(), interval->ToString().Text());
        return false;
    }
    // Join every trailing interval that the new one overlaps or touches, so that the list
    // stays disjoint and nothing the intervals held is lost (a reversed range may reach
    // below its list neighbours).
    while (!list.empty() && !list.back()->IsMasked()) {
        const IntervalIntf* last = list.back().get();
        // With 10-20 in the list, a new 15-30 overlaps and a new 21-30 touches; both end up as a
        // single 10-30. The low bound is taken over before pop_back destroys the interval it comes
        // from.
        bool overlaps = last->CompareBound(interval, true, false) >= 0;
        if (!overlaps && !last->IsAdjacent(interval))
            break;
        if (last->StartsBelow(interval))
            interval->TakeLow(last);
        list.pop_back();
    }
    list.emplace_back(interval);
    return true;
}

bool Rule::InvertIntervals(int id)
{
    IntervalList& list = m_predicates[id];
    // Looking at the front is enough: one mask applies to all items of a key, so they are either
    // all masked or all plain.
    if (list.empty() || list.front()->IsMasked())
        return true;
    IntervalList inverted;
    // Takes ownership of the piece.
    auto keep = [&inverted](IntervalIntf* piece) {
        if (!piece) {
            Print("Rule::InvertIntervals: No Enough Memory\n");
            return;
        }
        inverted.emplace_back(piece);
    };
    // Needs the ascending, disjoint and non-touching list that AddPredicate keeps. For ports 80
    // and 443 the result is 0-79, 81-442 and 444-65535; touching neighbours would produce an empty
    // piece between them.
    const IntervalIntf* first = list.front().get();
    // When the first interval already starts at the field's minimum there is nothing below it, and
    // the piece is left out.
    if (first->CanExtendDown()) {
        IntervalIntf* piece = first->NewInterval(kBoundSpaceMin, kBoundLow);
        piece->EndBefore(first);
        keep(piece);
    }
    for (size_t i = 1; i < list.size(); ++i) {
        const IntervalIntf* a = list[i - 1].get();
        const IntervalIntf* b = list[i].get();
        IntervalIntf* piece = a->NewInterval(kBoundHigh, kBoundHigh);
        piece->StartAfter(a);
        piece->EndBefore(b);
        keep(piece);
    }
    const IntervalIntf* last = list.back().get();
    if (last->CanExtendUp()) {
        IntervalIntf* piece = last->NewInterval(kBoundHigh, kBoundSpaceMax);
        piece->StartAfter(last);
        keep(piece);
    }
    // The old intervals move into the local list and are freed on return, not earlier, since the
    // pieces are computed from them.
    list.swap(inverted);
    return true;
}

bool Rule::Covers(const Rule& other, const std::vector<int>& ids) const
{
    // An interval of the other rule must fit inside a single one of this rule. As AddPredicate
    // joins neighbours, a plain range is not split over two entries.
    for (int id : ids) {
        const IntervalList& mine = m_predicates[id];
        const IntervalList& theirs = other.m_predicates[id];
        if (mine.empty())
            continue;
        // The other rule accepts any value of this field while this one does not.
        if (theirs.empty())
            return false;
        // Both lists ascend, so j never goes back. With 0-100 and 200-300 here against 10-20,
        // 30-40 and 250 there, j stays at 0 for the first two and moves to 1 for the last.
        size_t j = 0;
        for (const auto& interval : theirs) {
            while (j < mine.size() && !mine[j]->Covers(interval.get()))
                ++j;
            if (j == mine.size())
                return false;
        }
    }
    return true;
}

bool Rule::Dominates(const Rule& other, const std::vector<int>& ids) const
{
    // A rule dominates itself. RuleSetTree::AddRule relies on this to list a rule once when
    // several of its intervals reach the same branch.
    if (m_id == other.m_id)
        return true;
    // The lower id comes first, so within one kind only an earlier rule can hide a later one.
    if (m_kind == other.m_kind)
        return m_id <= other.m_id && Covers(other, ids);
    // Across kinds only a Deny filter can hide a service rule. An Accept filter lets the search go
    // on, and a service rule never hides a filter.
    return m_kind == kFilter && m_action == kDeny && m_absolute_reject && Covers(other, ids);
}

bool Rule::IsDisjoint(const Rule& other) const
{
    // One field without a common value is enough, for example source port 80 against 443. A field
    // that either rule leaves open proves nothing.
    for (int id = 0; id < kPredicateCount; ++id) {
        const IntervalList& mine = m_predicates[id];
        const IntervalList& theirs = other.m_predicates[id];
        if (mine.empty() || theirs.empty())
            continue;
        bool any_overlap = false;
        for (const auto& a : mine) {
            for (const auto& b : theirs) {
                if (a->IsMasked() || b->IsMasked() || !a->IsDisjoint(b.get())) {
                    any_overlap = true;
                    break;
                }
            }
            if (any_overlap)
                break;
        }
        if (!any_overlap)
            return true;
    }
    return false;
}

string Rule::ToString() const
{
    string text = string::Format(
        m_kind == kFilter ? "\trule(filter) id: %d\r\n" : "\trule(service) id: %d\r\n", m_id);
    text.AppendFormat("\t\tnumber of matches: %d\r\n", static_cast<int>(m_matches));
    if (m_kind == kFilter)
        text.AppendFormat("\t\tfilter action: %s\r\n", kActionNames[m_action]);
    else
        text.AppendFormat("\t\tservice level id: %d\r\n", m_service_level);
    for (int id = 0; id < kPredicateCount; ++id) {
        const IntervalList& list = m_predicates[id];
        if (list.empty() || !list.front()->IsValid())
            continue;
        text.AppendFormat("\t\t%s: ", kDisplayNames[id]);
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0)
                text.Append(", ");
            text.Append(list[i]->ToString().Text());
        }
        text.Append("\r\n");
    }
    return text;
}

// ---------------------------------------------------------------------------------------
// PredicateParser

PredicateParser::Expression PredicateParser::Init(const char* text, int kind,
                                                  MssgProcessor* processor)
{
    // All state of the previous key is reset, since one parser may be used for several keys.
    m_kind = kind;
    m_processor = processor;
    m_items.clear();
    m_next = 0;
    m_has_mask = false;
    m_mask = 0;
    m_mask128 = UInt128();
    m_have_previous = false;
    m_previous_end = 0;

    std::string copy(text ? text : "");
    if (copy.size() > kMaxPredicateText)
        copy.resize(kMaxPredicateText);
    std::vector<std::string> words;
    size_t at = 0;
    // After the last word, at is npos and the next search ends the loop. Blanks separate words, so
    // in "EQUAL 80, 443" the 443 is read as the mask, not as a second item.
    while (words.size() < 3) {
        at = copy.find_first_not_of(" \t\n", at);
        if (at == std::string::npos)
            break;
        size_t end = copy.find_first_of(" \t\n", at);
        words.push_back(copy.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }

    m_expression = kMalformed;
    if (kind > kValueIPv6 || words.size() < 2)
        return m_expression;
    if (strcasecmp(words[0].c_str(), "EQUAL") == 0)
        m_expression = kEqual;
    else if (strcasecmp(words[0].c_str(), "NOT_EQUAL") == 0)
        m_expression = kNotEqual;
    else
        return m_expression;

    size_t start = 0;
    const std::string& items = words[1];
    // Empty items are dropped: "80,,443," gives 80 and 443. Setting start past the end after the
    // last item finishes the loop.
    while (start <= items.size()) {
        size_t comma = items.find(',', start);
        if (comma == std::string::npos)
            comma = items.size();
        if (comma > start)
            m_items.push_back(items.substr(start, comma - start));
        start = comma + 1;
    }

    if (words.size() < 3)
        return m_expression;
    m_has_mask = true;
    const char* mask = words[2].c_str();
    if (kind == kValueUnsigned) {
        ParseUnsigned32At(&mask, &m_mask);
        return m_expression;
    }
    // The mask must be of the field's own address family; its prefix form is tested later, when an
    // item uses it.
    if (AddressItemKind(mask) != kind) {
        m_expression = kWrongMask;
        return m_expression;
    }
    if (kind == kValueIPv4)
        m_mask = ParseIPv4Item(mask);
    else if (!ParseIPv6Item(mask, &m_mask128))
        m_expression = kWrongMask;
    return m_expression;
}

int PredicateParser::Next(Rule* rule)
{
    if (m_next >= m_items.size())
        return kEnd;
    const char* item = m_items[m_next++].c_str();
    if (m_kind == kValueUnsigned)
        return NextUnsigned(rule, item);
    int item_kind = AddressItemKind(item);
    if (item_kind != m_kind)
        return kItemDone;  // another family, or no address: skipped without a word
    return m_kind == kValueIPv4 ? NextIPv4(rule, item) : NextIPv6(rule, item);
}

int PredicateParser::NextUnsigned(Rule* rule, const char* item)
{
    const char* cursor = item;
    uint32_t first = 0;
    // The parser moves the cursor past the number, and whatever remains must be a range or the end
    // of the text. In "80-" nothing follows the dash, so the dash itself is rejected below.
    ParseUnsigned32At(&cursor, &first);
    if (!m_processor->InRange(first))
        return kSyntaxError;
    uint32_t end = first;
    if (cursor[0] == '-' && cursor[1] != '\0') {
        ++cursor;
        if (!ParseUnsigned32At(&cursor, &end) || !m_processor->InRange(end))
            return kSyntaxError;
    }
    if (*cursor != '\0')
        return kSyntaxError;
    // Compared in 64 bits, so that a previous end of 0xFFFFFFFF plus 1 does not wrap to 0. After
    // 10-20 the item 21 is refused and 22 accepted. The numbers are those of the text, before any
    // mask.
    if (m_have_previous && !(uint64_t(first) > uint64_t(m_previous_end) + 1)) {
        Print("Incorrect option files: ranges should be asending and non-consecutive, %u, %u\n",
              m_previous_end, first);
        return kSyntaxError;
    }
    m_have_previous = true;
    m_previous_end = end;

    const UInt32* ops = m_processor->ValueOps();
    // A reversed range such as 20-10 is stored as 10-20.
    if (!m_has_mask)
        return Add(rule, new Interval32(std::min(first, end), std::max(first, end), ops));

    // Bits above the field's width count as set, so that a mask written for the field's
    // width is judged as the full-width mask it stands for.
    uint32_t mask = m_mask;
    const uint32_t highest = m_processor->Highest();
    if (highest <= 15)
        mask |= 0xFFFFFFF0u;
    else if (highest <= 255)
        mask |= 0xFFFFFF00u;
    else if (highest <= 65535)
        mask |= 0xFFFF0000u;
    // On a field with highest value 255, mask 0xFC has become 0xFFFFFFFC, and item 37 gives 36 to
    // 39. Such a result is an ordinary range that the tree can split on.
    if (IsPrefixMask(mask)) {
        uint32_t a = first & mask;
        uint32_t b = end | ~mask;
        // The free bits may reach above a field whose range is no power of two (DSCP,
        // precedence, VLAN id): the field holds no such values.
        uint32_t low = std::min(std::min(a, b), highest);
        uint32_t high = std::min(std::max(a, b), highest);
        return Add(rule, new Interval32(low, high, ops));
    }
    // For example mask 0x0F: its free bits are not at the bottom, so the matching values are
    // scattered. The interval carries the EQUAL or NOT_EQUAL sense itself because InvertIntervals
    // leaves masked lists alone.
    uint32_t a = first & mask;
    uint32_t b = end & mask;
    return Add(rule, new MaskedInterval(std::min(a, b), std::max(a, b), ops, mask,
                                        m_expression == kEqual));
}

int PredicateParser::NextIPv4(Rule* rule, const char* item)
{
    uint32_t address = ParseIPv4Item(item);
    uint32_t mask = m_has_mask ? m_mask : 0xFFFFFFFFu;
    // Address masks must be prefixes, so address fields never hold masked intervals. A mask with
    // its top 24 bits set yields a range of 256 addresses; without a mask the range is a single
    // one.
    if (!IsPrefixMask(mask))
        return kSyntaxError;
    return Add(rule, new Interval32(address & mask, address | ~mask, m_processor->ValueOps()));
}

int PredicateParser::NextIPv6(Rule* rule, const char* item)
{
    UInt128 address;
    if (!ParseIPv6Item(item, &address))
        return kSyntaxError;
    UInt128 mask = m_has_mask ? m_mask128 : UInt128::AllOnes();
    if (!IsPrefixMask(mask))
        return kSyntaxError;
    // The processor's ValueOps are for 32-bit values, so the 128-bit interval takes its own set.
    return Add(rule, new Interval128(address.And(mask), address.Or(mask.Not()), &IPv6ValueOps()));
}

int PredicateParser::Add(Rule* rule, IntervalIntf* interval)
{
    if (!rule->AddPredicate(m_processor->GetPredicateId(), interval, m_kind)) {
        delete interval;
        return kSyntaxError;
    }
    return kItemDone;
}

bool PredicateParser::PostProcess(Rule* rule)
{
    // To be called once, after the last item: the complement needs the whole list, and a second
    // call would turn it back.
    if (m_expression == kNotEqual)
        rule->InvertIntervals(m_processor->GetPredicateId());
    return true;
}

}  // namespace Corvane
