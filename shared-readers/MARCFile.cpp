/*
 * Turns a file of MARC records, binary or XML, into one sheet with a header row and a row for each
 * record. MARCFile::sheet picks the parser by the first bytes of the content and hands it a
 * handler that builds the rows and enforces the limits. For binary input, isoRecords cuts the
 * bytes into records by their stated lengths and parseInto fills one Record over and over, with a
 * Scratch carrying buffers along. A handler must therefore take what it needs before it returns.
 * MARCFile::row picks the column values out of a record, and clean and personName remove
 * cataloguing punctuation.
 */
#include "shared-readers/MARCFile.hpp"

#include <algorithm>
#include <unordered_set>

#include "shared-readers/Characters.hpp"
#include "shared-readers/Files.hpp"
#include "shared-readers/Limits.hpp"
#include "shared-readers/MARC8.hpp"
#include "shared-readers/TextDecoding.hpp"

namespace readers {

namespace {

constexpr char kFieldTerminator = '\x1E';
constexpr char kSubfieldDelimiter = '\x1F';

// Tags and codes are a few bytes: a loop beats a call to memcmp.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Plain ASCII, the usual case, is copied straight into the storage `out` already has; only other
// bytes take the path that builds a new string.
void asciiOrReplaced(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = decoding::replacingInvalidUTF8(bytes);
            return;
        }
    }
    out.assign(bytes);
}

// Digits with at most one leading sign, nothing else.
std::optional<long long> decimal(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    // There is no overflow check: the callers here pass fields of four or five bytes, and a longer
    // text would need one.
    long long value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

// A character of several bytes can still be equivalent to an ASCII one, as the Greek question mark
// is to ";", so it is compared in its canonical form.
bool isCharacter(std::string_view ch, char ascii) {
    if (ch.size() == 1) return ch[0] == ascii;
    std::string buffer;
    const std::string_view c = characters::canonical(ch, buffer);
    return c.size() == 1 && c[0] == ascii;
}

// Maximal runs of number characters.
std::vector<std::string_view> numberRuns(std::string_view text) {
    std::vector<std::string_view> runs;
    characters::Cursor cursor(text);
    size_t runStart = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        const size_t e = cursor.end(i);
        if (characters::isNumber(text.substr(i, e - i))) {
            if (runStart == std::string_view::npos) runStart = i;
        } else if (runStart != std::string_view::npos) {
            runs.push_back(text.substr(runStart, i - runStart));
            runStart = std::string_view::npos;
        }
        i = e;
    }
    // A run that reaches the end of the text has no following character to close it.
    if (runStart != std::string_view::npos) runs.push_back(text.substr(runStart));
    return runs;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += separator;
        out += parts[k];
    }
    return out;
}

// The ISBN is the first stretch of number characters, X, hyphens and spaces that holds a
// number: a qualifier after it ("(v. 1)", "(pbk.)", ": $5.00") is no part of it.
std::string isbn(const MARCFile::Record& record) {
    // The first ten-character number waits here while later 020 fields are searched, because one
    // with thirteen characters is preferred wherever it stands.
    std::optional<std::string> ten;
    for (const auto& value : record.values("020", "a")) {
        std::string kept;
        size_t length = 0;
        bool hasNumber = false;
        characters::Cursor cursor(value);
        for (size_t i = 0; i < value.size();) {
            const size_t e = cursor.end(i);
            const std::string_view ch = std::string_view(value).substr(i, e - i);
            i = e;
            const bool number = characters::isNumber(ch);
            if (number || isCharacter(ch, 'X') || isCharacter(ch, 'x')) {
                kept.append(ch);
                ++length;
                hasNumber = hasNumber || number;
            } else if (!isCharacter(ch, '-') && !isCharacter(ch, ' ')) {
                // Once a number has been seen, a foreign character ends the ISBN: "0-306-40615-2
                // (pbk.)" stops at the bracket with "0306406152" kept. Before any number it only
                // starts the search afresh, which drops an X found in leading words.
                if (hasNumber) break;
                kept.clear();
                length = 0;
            }
        }
        // Numbers of any other length are passed over.
        if (length == 13) return characters::uppercased(kept);
        if (length == 10 && !ten) ten = std::move(kept);
    }
    return ten ? characters::uppercased(*ten) : std::string();
}

// clean takes off the punctuation that leads from one subfield to the next, and the join puts in
// its own: "Emma :" and "a novel /" become "Emma: a novel".
std::string title(const MARCFile::Record& record) {
    std::vector<std::string> parts;
    for (const char* code : {"a", "b"}) {
        if (auto text = record.first("245", code)) {
            std::string cleaned = MARCFile::clean(*text);
            if (!cleaned.empty()) parts.push_back(std::move(cleaned));
        }
    }
    return joined(parts, ": ");
}

// Names come in the order of the tags, main entries before added ones. Repeats are found by
// comparing NFC forms, so two encodings of the same name count as one, and the first spelling is
// kept.
std::string authors(const MARCFile::Record& record) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const char* tag : {"100", "110", "700"}) {
        for (const auto& value : record.values(tag, "a")) {
            std::string name = MARCFile::personName(value);
            if (name.empty() || !seen.insert(characters::nfc(name)).second) continue;
            names.push_back(std::move(name));
        }
    }
    return joined(names, ", ");
}

// The order of `tags` is the order of preference. A tag whose fields lack the code doesn't stop
// the search; the next tag is tried.
std::optional<std::string> firstOf(const MARCFile::Record& record, std::initializer_list<const char*> tags,
                                   std::string_view code) {
    for (const char* tag : tags) {
        if (auto text = record.first(tag, code)) return text;
    }
    return std::nullopt;
}

std::string published(const MARCFile::Record& record) {
    const auto value = firstOf(record, {"264", "260"}, "c");
    if (!value) return {};
    for (const auto run : numberRuns(*value)) {
        // The first run of exactly four number characters is taken as the year: "[2004], c2003"
        // gives "2004". A value without one, such as "19--?", is returned cleaned but whole.
        if (characters::count(run) == 4) return std::string(run);
    }
    return MARCFile::clean(*value);
}

std::string pages(const MARCFile::Record& record) {
    const auto value = record.first("300", "a");
    if (!value) return {};
    const auto runs = numberRuns(*value);
    // The first number stands for the extent: "xii, 245 p." gives "245", since the letters of a
    // roman numeral are no number characters.
    return runs.empty() ? std::string() : std::string(runs.front());
}

std::string dewey(const MARCFile::Record& record) {
    const auto value = record.first("082", "a");
    if (!value) return {};
    std::string slashless;
    for (const char c : *value) {
        // The slashes mark places where the number may be shortened and are no part of it:
        // "823/.914" becomes "823.914".
        if (c != '/') slashless.push_back(c);
    }
    return std::string(characters::trimmingWhitespace(slashless));
}

std::string subjects(const MARCFile::Record& record) {
    std::vector<std::string> parts;
    for (const auto& value : record.values("650", "a")) {
        std::string cleaned = MARCFile::clean(value);
        if (!cleaned.empty()) parts.push_back(std::move(cleaned));
    }
    return joined(parts, "; ");
}

// What parsing one record after another reuses: the MARC-8 decoder, made when a record first
// needs it, and where each text of a MARC-8 record came from.
struct Scratch {
    // A text to be decoded again, found by position and not by pointer, because the vectors of
    // fields and subfields may move while they grow. `bytes` is a view into the record being
    // parsed.
    struct Piece {
        size_t field;
        size_t subfield;  // npos for a control field's value
        std::string_view bytes;
    };
    std::vector<Piece> pieces;
    // Decoded texts are swapped into the record, so the strings left here bring their storage to
    // the next one.
    std::vector<std::string> decoded;
    std::optional<marc8::Decoder> decoder;
};

bool parseInto(std::string_view bytes, MARCFile::Record& record, Scratch& scratch);

// The one character before `end` is a standalone space.
bool spaceBefore(std::string_view text, size_t end, size_t& start) {
    // `start` is set whatever the answer is. Callers make sure that `end` is above 0.
    start = characters::previousCharacterStart(text, end);
    return end - start == 1 && text[start] == ' ';
}

}  // namespace

// Looks through all fields with the tag, so a first field that lacks the code doesn't hide a later
// one that has it.
std::optional<std::string> MARCFile::Record::first(std::string_view tag, std::string_view code) const {
    for (const auto& field : fields) {
        if (!same(field.tag, tag)) continue;
        for (const auto& subfield : field.subfields) {
            if (same(subfield.code, code)) return subfield.text;
        }
    }
    return std::nullopt;
}

std::vector<std::string> MARCFile::Record::values(std::string_view tag, std::string_view code) const {
    std::vector<std::string> out;
    for (const auto& field : fields) {
        if (!same(field.tag, tag)) continue;
        for (const auto& subfield : field.subfields) {
            if (same(subfield.code, code)) {
                out.push_back(subfield.text);
                // One text a field: a code repeated within the same field counts once, with its
                // first text.
                break;
            }
        }
    }
    return out;
}

// The order is that of the values MARCFile::row returns; a change to one needs the same change in
// the other.
const std::vector<std::string>& MARCFile::columns() {
    static const std::vector<std::string> list = {"Barcode",   "ISBN",  "Title", "Author",   "Publisher",
                                                  "Published", "Pages", "Dewey", "Subjects", "Price"};
    return list;
}

// Kept in lower case, as canRead compares them with an extension that has been lowercased.
const std::vector<std::string>& MARCFile::extensions() {
    static const std::vector<std::string> list = {"mrc", "marc", "marcxml"};
    return list;
}

// Goes by the name alone; the file is not opened.
bool MARCFile::canRead(const std::filesystem::path& file) {
    const std::string ext = files::extension(file);
    for (const auto& e : extensions()) {
        if (e == ext) return true;
    }
    return false;
}

std::vector<Sheet> MARCFile::read(const std::filesystem::path& file) {
    std::vector<Sheet> sheets;
    sheets.push_back(sheet(files::contents(file), files::nameWithoutExtension(file)));
    return sheets;
}

Sheet MARCFile::sheet(std::string_view bytes, std::string name) {
    Sheet result{std::move(name), {columns()}};
    // The header's cells count towards the limit too.
    size_t cells = columns().size();
    const RecordHandler add = [&](Record& record) {
        auto cellsOfRow = row(record);
        cells += cellsOfRow.size();
        // Checked before the row is stored, so the sheet never holds more than the limit. The
        // exception leaves the parser as well and ends the whole read.
        if (cells > limits::maxCellsPerSheet) {
            throw DataSourceError::unreadable("The file holds more records than one sheet can take.");
        }
        for (const auto& cell : cellsOfRow) {
            if (cell.size() > limits::maxCellBytes) {
                throw DataSourceError::unreadable("A record holds a field longer than " +
                                                  std::to_string(limits::maxCellBytes) + " bytes.");
            }
        }
        result.rows.push_back(std::move(cellsOfRow));
    };
    // The content decides, not the extension, so XML in a file named "mrc" is still read as XML.
    if (isXML(bytes)) {
        xmlRecords(bytes, add);
    } else {
        isoRecords(bytes, add);
    }
    // Only the header row is there, so no record was found.
    if (result.rows.size() == 1) throw DataSourceError::unreadable("The file holds no MARC records.");
    return result;
}

bool MARCFile::isXML(std::string_view bytes) {
    // MARCXML in UTF-16: the same look at the characters after its byte-order mark.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        // `low` is the place of the low byte within each pair: 0 after FF FE, 1 after FE FF. For
        // FE FF 00 3C the pair at 2 has its low byte at 3, which is "<", and its high byte at 2,
        // which is 0.
        const size_t low = bytes[0] == '\xFF' ? 0 : 1;
        for (size_t i = 2; i + 1 < std::min<size_t>(bytes.size(), 64); i += 2) {
            const char c = bytes[i + low];
            if (bytes[i + 1 - low] != '\0') return false;
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
            return c == '<';
        }
        return false;
    }
    // Skips white space and the bytes of a UTF-8 byte-order mark, looking no further than 64
    // bytes. A binary record starts with the digits of its length, so its first byte already
    // answers no.
    const size_t n = std::min<size_t>(bytes.size(), 64);
    for (size_t i = 0; i < n; ++i) {
        switch (static_cast<unsigned char>(bytes[i])) {
            case 0x09:
            case 0x0A:
            case 0x0D:
            case 0x20:
            case 0xEF:
            case 0xBB:
            case 0xBF:
                continue;
            case '<':
                return true;
            default:
                return false;
        }
    }
    return false;
}

std::vector<MARCFile::Record> MARCFile::isoRecords(std::string_view bytes) {
    std::vector<Record> records;
    // The handler may move the record away: parseInto builds up its fields again whether or not
    // old ones are left.
    isoRecords(bytes, [&](Record& r) { records.push_back(std::move(r)); });
    return records;
}

void MARCFile::isoRecords(std::string_view bytes, const RecordHandler& handler) {
    Record record;
    Scratch scratch;
    size_t pos = 0;
    // A leader takes 24 bytes, so a shorter rest can't be a record. `pos` never passes the end,
    // because a length is accepted only if it fits in what remains, and the subtraction can't
    // wrap.
    while (bytes.size() - pos >= 24) {
        const auto length = decimal(bytes.substr(pos, 5));
        if (length && *length > 23 && static_cast<unsigned long long>(*length) <= bytes.size() - pos) {
            // A record that can't be parsed is left out, and its stated length still leads to the
            // next one.
            if (parseInto(bytes.substr(pos, size_t(*length)), record, scratch)) handler(record);
            pos += size_t(*length);
            continue;
        }
        const char c = bytes[pos];
        // Line breaks and spaces between records are stepped over one byte at a time, and a length
        // is tried again after each.
        if (c == '\n' || c == '\r' || c == ' ') {
            ++pos;
            continue;
        }
        // Anything else ends the reading; the records already handed over stand.
        break;
    }
}

namespace {

// Whether a record whose leader says MARC-8 should be decoded as such: its data holds escape
// sequences or bytes beyond ASCII, and is not UTF-8 (which MARC-8 beyond ASCII never is, and
// which many systems write without marking it in the leader).
bool looksLikeMARC8(std::string_view leader, std::string_view data) {
    // Needs a leader of at least 10 bytes; the caller passes all 24.
    if (leader[9] != ' ') return false;
    bool high = false;
    for (const char c : data) {
        if (c == '\x1B') return true;
        high = high || static_cast<unsigned char>(c) >= 0x80;
    }
    return high && !decoding::isValidUTF8(data);
}

// Decodes the texts of a MARC-8 record again; a record that is not MARC-8 after all keeps the
// texts it has.
void decodeMARC8(MARCFile::Record& record, Scratch& scratch) {
    if (!scratch.decoder) scratch.decoder.emplace();
    scratch.decoded.resize(scratch.pieces.size());
    for (size_t k = 0; k < scratch.pieces.size(); ++k) {
        if (!scratch.decoder->decode(scratch.pieces[k].bytes, scratch.decoded[k])) return;
    }
    for (size_t k = 0; k < scratch.pieces.size(); ++k) {
        const auto& piece = scratch.pieces[k];
        auto& field = record.fields[piece.field];
        auto& text = piece.subfield == std::string::npos ? field.value : field.subfields[piece.subfield].text;
        // Swapping instead of copying leaves the old text's storage in `decoded` for the next
        // record.
        text.swap(scratch.decoded[k]);
    }
}

// Parses one record into `record`, reusing the storage of its fields and subfields, so that a
// file read record after record allocates little; false when the bytes give no record.
bool parseInto(std::string_view bytes, MARCFile::Record& record, Scratch& scratch) {
    const auto n = static_cast<long long>(bytes.size());
    if (n < 24) return false;
    // Bytes 12 to 16 of the leader say where the data begins, just after the directory; field
    // positions count from there.
    const auto base = decimal(bytes.substr(12, 5));
    if (!base || *base >= n) return false;
    asciiOrReplaced(bytes.substr(0, 24), record.leader);
    // A base below 24 would point into the leader, so the look at the data starts after it at the
    // earliest.
    const bool marc8 = looksLikeMARC8(bytes.substr(0, 24), bytes.substr(size_t(std::max(*base, 24LL))));
    scratch.pieces.clear();
    auto& fields = record.fields;
    // Counts the fields filled for this record. Those already in the vector are overwritten first,
    // and whatever is left over is cut off at the end.
    size_t used = 0;
    // Sound fields never overlap, so together they are never longer than their record; a
    // directory that says otherwise would let a small file decode the same bytes over and over.
    long long fieldBytes = 0;
    // An entry is 12 bytes: tag 3, length 4, start 5. The byte before the base is the directory's
    // terminator and belongs to no entry. With a base of 49, the entries at 24 and 36 are read and
    // the loop stops at 48, as 60 is more than 48.
    for (long long entry = 24; entry + 12 <= *base - 1; entry += 12) {
        const std::string_view e = bytes.substr(size_t(entry), 12);
        const auto length = decimal(e.substr(3, 4));
        const auto start = decimal(e.substr(7, 5));
        // An entry without readable numbers ends the directory, while one that merely points
        // outside the record is skipped and the next is tried.
        if (!length || !start) break;
        // A negative starting position would reach back into the directory or before the record.
        if (*length < 1 || *start < 0) continue;
        const long long dataStart = *base + *start;
        if (dataStart < 0 || dataStart + *length > n) continue;
        fieldBytes += *length;
        if (fieldBytes > n) {
            throw DataSourceError::unreadable("A MARC record's directory points at more data than the record holds.");
        }
        std::string_view data = bytes.substr(size_t(dataStart), size_t(*length));
        // The stated length includes the terminator. `data` has at least one byte here, as lengths
        // below 1 were skipped, so back() is valid.
        if (data.back() == kFieldTerminator) data.remove_suffix(1);

        if (used == fields.size()) fields.emplace_back();
        auto& field = fields[used++];
        asciiOrReplaced(e.substr(0, 3), field.tag);
        size_t subfields = 0;
        // Tags that sort before "010" are control fields: one plain value, with neither indicators
        // nor subfields.
        if (field.tag < "010") {
            decoding::utf8OrLatin1(data, field.value);
            if (marc8) scratch.pieces.push_back({used - 1, std::string::npos, data});
        } else {
            field.value.clear();
            // The first two bytes are the indicators, which are not kept.
            data = data.size() >= 2 ? data.substr(2) : std::string_view();
            size_t i = 0;
            // After the indicators, "\x1FaEmma\x1Fba novel" splits into an empty piece, "aEmma"
            // and "ba novel"; the empty one is dropped and the others give codes "a" and "b". At
            // the last piece `cut` is the size of the data, so `i` goes one past it and the loop
            // ends.
            while (i <= data.size()) {
                size_t cut = data.find(kSubfieldDelimiter, i);
                if (cut == std::string_view::npos) cut = data.size();
                const std::string_view piece = data.substr(i, cut - i);
                if (!piece.empty()) {
                    if (subfields == field.subfields.size()) field.subfields.emplace_back();
                    auto& subfield = field.subfields[subfields++];
                    subfield.code.clear();
                    // The byte is taken as a code point, so that one beyond ASCII still gives
                    // valid UTF-8.
                    characters::appendUTF8(subfield.code, static_cast<unsigned char>(piece[0]));
                    // Texts are first read as UTF-8 or Latin-1 even in a MARC-8 record; this is
                    // what stays if decodeMARC8 gives up.
                    decoding::utf8OrLatin1(piece.substr(1), subfield.text);
                    if (marc8) scratch.pieces.push_back({used - 1, subfields - 1, piece.substr(1)});
                }
                i = cut + 1;
            }
        }
        // Removes subfields left from an earlier record, and for a control field all of them.
        field.subfields.resize(subfields);
    }
    fields.resize(used);
    if (marc8) decodeMARC8(record, scratch);
    return true;
}

}  // namespace

// Takes the bytes as exactly one record: the length stated in the leader is not looked at.
std::optional<MARCFile::Record> MARCFile::parseRecord(std::string_view bytes) {
    Record record;
    Scratch scratch;
    if (!parseInto(bytes, record, scratch)) return std::nullopt;
    return record;
}

std::vector<std::string> MARCFile::row(const Record& record) {
    auto barcode = firstOf(record, {"952", "852", "876"}, "p");
    const auto publisher = firstOf(record, {"264", "260"}, "b");
    const auto price = record.first("020", "c");
    // The values follow the order of columns(). A missing one gives an empty string, so every row
    // has the same width.
    return {
        barcode ? std::move(*barcode) : std::string(),
        isbn(record),
        title(record),
        authors(record),
        publisher ? clean(*publisher) : std::string(),
        published(record),
        pages(record),
        dewey(record),
        subjects(record),
        price ? clean(*price) : std::string(),
    };
}

std::string MARCFile::clean(std::string_view text) {
    std::string_view s = characters::trimmingWhitespaceAndNewlines(text);
    // Takes one character at a time off the end, so "London :," loses the comma, the colon and the
    // space in turn. The loop ends at the first character that is to stay.
    while (!s.empty()) {
        const size_t start = characters::previousCharacterStart(s, s.size());
        const std::string_view last = s.substr(start);
        bool dropped = false;
        for (const char c : std::string_view(" /:;,=")) {
            if (isCharacter(last, c)) {
                dropped = true;
                break;
            }
        }
        if (dropped) {
            s = s.substr(0, start);
            continue;
        }
        // A final full stop goes after a word but stays after a single character, which is taken
        // for an initial: "Austen, Jane." loses it, "Tolkien, J. R. R." keeps it.
        if (!isCharacter(last, '.')) break;
        // Words at spaces, empty ones dropped: only the last word's length matters.
        size_t end = start;
        size_t before;
        while (end > 0 && spaceBefore(s, end, before)) end = before;
        // Nothing but spaces stands before the full stop, so there is no word to judge by.
        if (end == 0) break;
        const size_t lastCharacter = characters::previousCharacterStart(s, end);
        // The last word is one character long if that character starts the text or follows a
        // space.
        if (lastCharacter == 0 || spaceBefore(s, lastCharacter, before)) break;
        s = s.substr(0, start);
    }
    // Dropping marks can uncover white space other than the plain space, which the loop doesn't
    // remove.
    return std::string(characters::trimmingWhitespace(s));
}

// Turns "Austen, Jane" into "Jane Austen". A name without a comma, such as "Plato", is only
// cleaned.
std::string MARCFile::personName(std::string_view text) {
    const std::string cleaned = clean(text);
    const std::string_view s = cleaned;
    // The first comma with text before it; empty pieces are dropped.
    characters::Cursor cursor(s);
    size_t pieceStart = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t e = cursor.end(i);
        if (isCharacter(s.substr(i, e - i), ',')) {
            if (i == pieceStart) {
                // A comma with nothing before it closes no piece; the family name is looked for
                // after it.
                pieceStart = e;
            } else {
                const std::string_view first = s.substr(pieceStart, i - pieceStart);
                const std::string_view rest = s.substr(e);
                // With nothing after the comma there is no given name to put first.
                if (rest.empty()) return cleaned;
                const auto given = characters::trimmingWhitespace(rest);
                const auto family = characters::trimmingWhitespace(first);
                return std::string(given) + " " + std::string(family);
            }
        }
        i = e;
    }
    return cleaned;
}

}  // namespace readers
