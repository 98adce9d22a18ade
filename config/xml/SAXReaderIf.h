// SAXReaderIf: the handler interface of the program's event-driven XML reader, and
// ParseControlContext, the state of one parse over expat.
//
// A parse keeps a stack of handlers (not owned); the handler on top receives every start
// tag, end tag and piece of character data. A handler may push another handler (so that a
// nested element gets its own reader) and pops itself at its end tag. The first failure -
// expat's, a read error, an empty handler stack, or a handler calling Fail - stops the
// parse: no handler is called again and the parse returns false with one error text.
//
// Expat may deliver one element's character data in several pieces (around line breaks,
// entity references and buffer ends); handlers that need the whole text collect the pieces.
#pragma once

#include <vector>

#include "runtime/String.h"

struct XML_ParserStruct;

namespace Corvane {

class ParseControlContext;

class SAXReaderIf {
public:
    virtual ~SAXReaderIf();

    // attributes: name/value pairs as expat gives them, ending with a null pointer.
    // Default: nothing.
    virtual void StartElement(ParseControlContext* context, const char* name,
                              const char** attributes);
    // Default: nothing.
    virtual void EndElement(ParseControlContext* context, const char* name);
    // A piece of character data (length bytes, not terminated). Default: the piece becomes
    // the context's current content.
    virtual void CharacterData(ParseControlContext* context, const char* text, int length);
    // Called on the handler that is on top again after a handler above it was popped.
    // Default: nothing.
    virtual void ChildDone(ParseControlContext* context, SAXReaderIf* child);
};

class ParseControlContext {
public:
    ParseControlContext();
    // Frees the parser and the stack, not the handlers.
    ~ParseControlContext();

    ParseControlContext(const ParseControlContext&) = delete;
    ParseControlContext& operator=(const ParseControlContext&) = delete;

    // A new UTF-8 parser (any old one is freed) with this context as its user data and its
    // callbacks below; clears the stop and root-seen flags. False, "failed to create
    // parser", when expat gives none.
    bool CreateParser();
    // Parses the whole text in one call, with handler (when given) as the first handler.
    bool ParseText(const string& text, SAXReaderIf* handler);
    // Parses a file read in pieces of 1000 bytes, with handler as the first handler. The
    // path is used as given.
    bool ParseFile(const char* path, SAXReaderIf* handler);

    // The handler stack.
    void Push(SAXReaderIf* handler) { m_stack.push_back(handler); }
    // Takes the top handler off; null when the stack is empty.
    SAXReaderIf* Pop();
    SAXReaderIf* Top() const { return m_stack.empty() ? nullptr : m_stack.back(); }

    // Stops the parse with this error text (the first failure wins: once stopped, later
    // calls change nothing).
    void Fail(const string& text);
    bool IsStopped() const { return m_stopped; }
    const string& GetError() const { return m_error; }

    // The current content: the last piece of character data the default handler kept.
    const string& GetContent() const { return m_content; }
    void SetContent(const string& content) { m_content = content; }

    // Set by the first start tag of the parse (see TreeOptions).
    bool IsRootSeen() const { return m_root_seen; }
    void SetRootSeen() { m_root_seen = true; }

private:
    // Expat's callbacks; user is the context.
    static void StartElement(void* user, const char* name, const char** attributes);
    static void EndElement(void* user, const char* name);
    static void HandleContent(void* user, const char* text, int length);

    // Expat's error at its current line, in the given form ("failed to %s at line %d: %s").
    void FailWithParserError(const char* call);
    void FreeParser();

    std::vector<SAXReaderIf*> m_stack;
    XML_ParserStruct* m_parser;
    bool m_stopped;
    string m_error;
    string m_content;
    bool m_root_seen;
};

// Each runs one ParseControlContext with handler as the first handler. On failure the
// error text is copied to error and false is returned.
bool ParseXmlFile(SAXReaderIf* handler, const char* path, string& error);
bool ParseXmlText(SAXReaderIf* handler, const string& text, string& error);

}  // namespace Corvane
