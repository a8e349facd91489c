// MARCXML through expat's events: namespaces are not processed, external entities never loaded.

#include <expat.h>

#include <climits>
#include <cstring>
#include <exception>

#include "shared-readers/Characters.hpp"
#include "shared-readers/Limits.hpp"
#include "shared-readers/MARCFile.hpp"
#include "shared-readers/XMLParser.hpp"

namespace readers {

namespace {

// Drops a namespace prefix, so "marc:record" and "record" both give "record". The result is a view
// into the parser's own string and is used only within the event that delivered it.
std::string_view localName(const XML_Char* name) {
    std::string_view s(name);
    const auto colon = s.rfind(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// Expat passes attributes as alternating names and values ended by a null, hence the step of two.
// Names are compared whole, so a prefixed attribute does not match.
const XML_Char* attribute(const XML_Char** attributes, const char* name) {
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    }
    return nullptr;
}

// The event handler of one parse.
struct XMLReader {
    using Record = MARCFile::Record;

    const MARCFile::RecordHandler* handler = nullptr;
    XML_Parser parser = nullptr;
    std::optional<Record> current;
    std::optional<Record::Field> field;
    // Empty while no subfield is open, and also when its code is missing or blank; end() then
    // drops that subfield's text.
    std::optional<std::string> subfieldCode;
    std::string text;
    // Text beyond a cell's bound is not kept; it fails only where a field would take it.
    bool textTooLong = false;
    size_t depth = 0;
    // The first exception thrown inside an event. Once it is set, guarded() ignores further
    // events, and xmlRecords rethrows it.
    std::exception_ptr failure;

    // End tags leave the text as it is: what follows them adds to it until the next start tag.
    std::string currentText() const {
        if (textTooLong) {
            throw DataSourceError::unreadable("A MARCXML field is longer than " + std::to_string(limits::maxCellBytes) +
                                              " bytes.");
        }
        return text;
    }

    void start(std::string_view name, const XML_Char** attributes) {
        if (++depth > limits::maxXMLDepth) {
            throw DataSourceError::unreadable("MARCXML elements are nested more than " +
                                              std::to_string(limits::maxXMLDepth) + " deep.");
        }
        // Each start tag discards the text gathered so far, which removes the indentation between
        // elements. It also means that "ab", a child element, then "cd" inside one control field
        // yields only "cd".
        text.clear();
        textTooLong = false;
        if (name == "record") {
            current.emplace();
        } else if (name == "controlfield" || name == "datafield") {
            // Replaces a field still open. Without a tag attribute the field is kept with an empty
            // tag.
            field.emplace();
            if (const auto* tag = attribute(attributes, "tag")) field->tag = tag;
        } else if (name == "subfield") {
            const auto* code = attribute(attributes, "code");
            subfieldCode.reset();
            if (code != nullptr && *code != '\0') {
                // Only the first character of the code is kept, so "ab" becomes "a".
                std::string_view c(code);
                characters::Cursor cursor(c);
                subfieldCode = std::string(c.substr(0, cursor.end(0)));
            }
        }
    }

    void end(std::string_view name) {
        --depth;
        if (name == "leader") {
            if (current) current->leader = currentText();
        } else if (name == "controlfield") {
            if (field) {
                // currentText() throws here if the text passed the bound, even when the field lies
                // outside a record and would be dropped.
                field->value = currentText();
                if (current) current->fields.push_back(std::move(*field));
            }
            field.reset();
        } else if (name == "subfield") {
            if (subfieldCode && field) field->subfields.push_back({std::move(*subfieldCode), currentText()});
            subfieldCode.reset();
        } else if (name == "datafield") {
            if (field && current) current->fields.push_back(std::move(*field));
            field.reset();
        } else if (name == "record") {
            if (current) {
                // The record is moved out and current emptied before the handler runs, so the
                // handler owns a complete record and no half-moved one stays behind if it throws.
                Record done = std::move(*current);
                current.reset();
                (*handler)(done);
            }
        }
    }

    // Expat may deliver one run of text in several calls, so pieces are appended. Once the bound
    // is passed the text is freed for reuse and later pieces are ignored until the next start tag.
    void collect(std::string_view data) {
        if (textTooLong) return;
        if (text.size() + data.size() > limits::maxCellBytes) {
            textTooLong = true;
            text.clear();
            return;
        }
        text.append(data);
    }

    // Exceptions must not cross expat's C frames: the parse stops and the failure is rethrown.
    template <class F>
    static void guarded(void* data, F&& f) {
        auto* self = static_cast<XMLReader*>(data);
        // Expat can still deliver some events after being stopped; this keeps them from running on
        // broken state or replacing the first failure.
        if (self->failure) return;
        try {
            f(*self);
        } catch (...) {
            self->failure = std::current_exception();
            // XML_FALSE makes the stop final rather than resumable, so XML_Parse returns an error
            // status.
            XML_StopParser(self->parser, XML_FALSE);
        }
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        guarded(data, [&](XMLReader& r) { r.start(localName(name), attributes); });
    }
    static void onEnd(void* data, const XML_Char* name) {
        guarded(data, [&](XMLReader& r) { r.end(localName(name)); });
    }
    static void onCharacters(void* data, const XML_Char* s, int length) {
        guarded(data, [&](XMLReader& r) { r.collect(std::string_view(s, size_t(length))); });
    }
};

}  // namespace

// Feeds the bytes to expat in pieces and hands over each record at its end tag. Records before a
// syntax error have therefore already reached the handler when the exception is thrown.
void MARCFile::xmlRecords(std::string_view bytes, const RecordHandler& handler) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) throw std::bad_alloc();
    // Frees the parser on each way out, including the throws below.
    struct Freer {
        XML_Parser p;
        ~Freer() { XML_ParserFree(p); }
    } freer{parser};
    XMLReader reader;
    reader.handler = &handler;
    reader.parser = parser;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, XMLReader::onStart, XMLReader::onEnd);
    XML_SetCharacterDataHandler(parser, XMLReader::onCharacters);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    xml::acceptWindows1252(parser);

    // XML_Parse takes its length as an int, so the input goes in pieces of 16 MiB: 40 MiB become
    // 16, 16 and 8, with only the third marked as last.
    constexpr size_t chunk = size_t(1) << 24;
    size_t offset = 0;
    // The body runs once even for empty input, so expat sees the end of the document and reports
    // the missing root element as an error.
    do {
        const size_t n = std::min(chunk, bytes.size() - offset);
        const bool last = offset + n == bytes.size();
        const XML_Status status = XML_Parse(parser, bytes.data() + offset, int(n), last ? XML_TRUE : XML_FALSE);
        // Must come before the status check: a stopped parse also reports an error, which would
        // hide the real exception behind a message about malformed XML.
        if (reader.failure) std::rethrow_exception(reader.failure);
        if (status != XML_STATUS_OK) {
            throw DataSourceError::unreadable("The MARCXML is not well-formed (line " +
                                              std::to_string(XML_GetCurrentLineNumber(parser)) +
                                              "): " + XML_ErrorString(XML_GetErrorCode(parser)));
        }
        offset += n;
    } while (offset < bytes.size());
}

std::vector<MARCFile::Record> MARCFile::xmlRecords(std::string_view bytes) {
    std::vector<Record> records;
    xmlRecords(bytes, [&](Record& r) { records.push_back(std::move(r)); });
    return records;
}

}  // namespace readers
