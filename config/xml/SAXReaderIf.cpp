#include "config/xml/SAXReaderIf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expat.h>

namespace Corvane {

namespace {

const int kFilePiece = 1000;

}  // namespace

SAXReaderIf::~SAXReaderIf() {}

void SAXReaderIf::StartElement(ParseControlContext*, const char*, const char**) {}

void SAXReaderIf::EndElement(ParseControlContext*, const char*) {}

void SAXReaderIf::CharacterData(ParseControlContext* context, const char* text, int length)
{
    context->SetContent(string(text, length));
}

void SAXReaderIf::ChildDone(ParseControlContext*, SAXReaderIf*) {}

ParseControlContext::ParseControlContext() : m_parser(nullptr), m_stopped(false), m_root_seen(false)
{}

ParseControlContext::~ParseControlContext()
{
    FreeParser();
}

void ParseControlContext::FreeParser()
{
    if (m_parser)
        XML_ParserFree(m_parser);
    m_parser = nullptr;
}

bool ParseControlContext::CreateParser()
{
    FreeParser();
    m_parser = XML_ParserCreate("UTF-8");
    m_stopped = false;
    m_root_seen = false;
    if (!m_parser) {
        Fail(string("failed to create parser"));
        return false;
    }
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &ParseControlContext::StartElement,
                          &ParseControlContext::EndElement);
    XML_SetCharacterDataHandler(m_parser, &ParseControlContext::HandleContent);
    return true;
}

SAXReaderIf* ParseControlContext::Pop()
{
    if (m_stack.empty())
        return nullptr;
    SAXReaderIf* top = m_stack.back();
    m_stack.pop_back();
    return top;
}

void ParseControlContext::Fail(const string& text)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_error = text;
}

void ParseControlContext::FailWithParserError(const char* call)
{
    Fail(string::Format("failed to %s at line %d: %s", call,
                        static_cast<int>(XML_GetCurrentLineNumber(m_parser)),
                        XML_ErrorString(XML_GetErrorCode(m_parser))));
}

bool ParseControlContext::ParseText(const string& text, SAXReaderIf* handler)
{
    m_stopped = false;
    m_error.Release();
    if (!CreateParser())
        return false;
    if (handler)
        Push(handler);
    if (XML_Parse(m_parser, text.Text(), text.Length(), 1) == XML_STATUS_ERROR)
        FailWithParserError("XML_Parse");
    return !m_stopped;
}

bool ParseControlContext::ParseFile(const char* path, SAXReaderIf* handler)
{
    m_stopped = false;
    m_error.Release();
    if (!path || !*path) {
        Fail(string("empty arg for path"));
        return false;
    }
    if (!CreateParser())
        return false;
    FILE* file = fopen(path, "re");
    if (!file) {
        Fail(string::Format("Failed to open\"%s\": %s", path, strerror(errno)));
        return false;
    }
    if (handler)
        Push(handler);
    for (;;) {
        void* piece = XML_GetBuffer(m_parser, kFilePiece);
        if (!piece) {
            Fail(string("failed to XML_GetBuffer"));
            break;
        }
        size_t count = fread(piece, 1, kFilePiece, file);
        if (count < static_cast<size_t>(kFilePiece) && ferror(file)) {
            Fail(string::Format("Failed to read from file: %s", strerror(errno)));
            break;
        }
        if (XML_ParseBuffer(m_parser, static_cast<int>(count), count == 0) == XML_STATUS_ERROR)
            FailWithParserError("XML_ParseBuffer");
        if (count == 0 || m_stopped)
            break;
    }
    fclose(file);
    return !m_stopped;
}

void ParseControlContext::StartElement(void* user, const char* name, const char** attributes)
{
    ParseControlContext* context = static_cast<ParseControlContext*>(user);
    if (context->m_stopped)
        return;
    SAXReaderIf* top = context->Top();
    if (!top) {
        context->Fail(
            string("current parse context has gone empty [ParseControlContext::StartElement]"));
        return;
    }
    top->StartElement(context, name, attributes);
}

void ParseControlContext::EndElement(void* user, const char* name)
{
    ParseControlContext* context = static_cast<ParseControlContext*>(user);
    if (context->m_stopped)
        return;
    SAXReaderIf* top = context->Top();
    if (!top) {
        context->Fail(
            string("current parse context has gone empty [ParseControlContext::EndElement]"));
        return;
    }
    top->EndElement(context, name);
}

void ParseControlContext::HandleContent(void* user, const char* text, int length)
{
    ParseControlContext* context = static_cast<ParseControlContext*>(user);
    if (context->m_stopped)
        return;
    SAXReaderIf* top = context->Top();
    if (!top) {
        context->Fail(
            string("current parse context has gone empty [ParseControlContext::HandleContent]"));
        return;
    }
    top->CharacterData(context, text, length);
}

bool ParseXmlFile(SAXReaderIf* handler, const char* path, string& error)
{
    ParseControlContext context;
    if (context.ParseFile(path, handler))
        return true;
    error = context.GetError();
    return false;
}

bool ParseXmlText(SAXReaderIf* handler, const string& text, string& error)
{
    ParseControlContext context;
    if (context.ParseText(text, handler))
        return true;
    error = context.GetError();
    return false;
}

}  // namespace Corvane
