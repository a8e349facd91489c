#include "OstrinLocalisation/Format.hpp"

#include "OstrinLocalisation/KoreanParticles.hpp"

#include <string_view>

namespace ostrin {

std::string FormatArg::text() const {
    if (auto s = std::get_if<std::string>(&value)) return *s;
    return std::to_string(std::get<int64_t>(value));
}

namespace {

// What the last sound of a word is, for the particle after it.
enum class Ending { vowel, consonant, rieul, unknown };

// The letters and digits that end `text`, the last first, decoded from UTF-8: the last word's,
// at most `count`, after any closing punctuation.
std::u32string lastLetters(std::string_view text, size_t count) {
    std::u32string out;
    size_t end = text.size();
    while (end > 0 && out.size() < count) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto b = static_cast<unsigned char>(text[start]);
        char32_t c = b < 0x80 ? b : b < 0xE0 ? b & 0x1F : b < 0xF0 ? b & 0x0F : b & 0x07;
        for (size_t i = start + 1; i < end; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        bool letter = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
        bool punctuation = (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F);
        if (letter && !punctuation) {
            out.push_back(c);
        } else if (!out.empty()) {
            break;
        }
        end = start;
    }
    return out;
}

bool latinVowel(char32_t l) { return std::u32string_view(U"aeiouy").find(l) != std::u32string_view::npos; }

// A Latin word's last sound as Korean writes the name: "Owl Hill" 힐, "Book" 북, "Holes" 홀스,
// "King" 킹 and "Zhang" 장 (ng), "Coraline" 코럴라인 (a silent e after n or m), "Schmidt" 슈미트 (a
// stop after another consonant takes 으).
Ending latinEnding(const std::u32string& last) {
    auto lower = [&](size_t i) { return i < last.size() && last[i] < 0x80 ? char32_t(last[i] | 0x20) : char32_t(0); };
    char32_t l = lower(0), before = lower(1);
    if (l == 'g' && before == 'n') return Ending::consonant;
    if (l == 'e' && (before == 'n' || before == 'm')) return Ending::consonant;
    if (l == 'l') return Ending::rieul;
    if (l == 'm' || l == 'n') return Ending::consonant;
    if (std::u32string_view(U"bckpt").find(l) != std::u32string_view::npos) {
        // "Jack", "Book": the stop closes the syllable; "Schmidt", "Mark": it takes a vowel of its own.
        if (l == 'k' && before == 'c') before = lower(2);
        return before == 0 || latinVowel(before) ? Ending::consonant : Ending::vowel;
    }
    return Ending::vowel;
}

Ending endingOf(std::string_view word) {
    const std::u32string last = lastLetters(word, 3);
    const char32_t c = last.empty() ? 0 : last[0];
    if (c >= 0xAC00 && c <= 0xD7A3) {
        int final = int(c - 0xAC00) % 28;
        return final == 0 ? Ending::vowel : final == 8 ? Ending::rieul : Ending::consonant;
    }
    // Digits as Korean reads them: 영, 일, 이, 삼, 사, 오, 육, 칠, 팔, 구.
    if (c >= '0' && c <= '9') {
        char sound = std::string_view("crvcvvcrrv")[c - '0'];
        return sound == 'v' ? Ending::vowel : sound == 'r' ? Ending::rieul : Ending::consonant;
    }
    if (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return latinEnding(last);
    // Kana: ン (ん) closes the syllable with ㄴ; every other kana ends on a vowel.
    if ((c >= 0x3041 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF))
        return c == 0x3093 || c == 0x30F3 ? Ending::consonant : Ending::vowel;
    // Cyrillic by its last letter as Korean writes a Russian name: "Иван" 이반, "Павел" 파벨,
    // "Борис" 보리스, "Андрей" 안드레이; a soft sign goes by the letter before it.
    if (c >= 0x0400 && c <= 0x04FF) {
        char32_t l = c;
        if ((l == U'ь' || l == U'Ь' || l == U'ъ' || l == U'Ъ') && last.size() > 1) l = last[1];
        if (l >= U'А' && l <= U'Я') l += 0x20;
        if (l == U'Ё') l = U'ё';
        if (l == U'н' || l == U'м') return Ending::consonant;
        if (l == U'л') return Ending::rieul;
        return Ending::vowel;
    }
    return Ending::unknown;
}

struct Particle {
    std::string_view written, afterConsonant, afterVowel;
};
// "(으)로" takes 로 after ㄹ as after a vowel.
constexpr Particle particles[] = {
    {"을(를)", "을", "를"},   {"를(을)", "을", "를"}, {"은(는)", "은", "는"}, {"는(은)", "은", "는"},
    {"이(가)", "이", "가"},   {"가(이)", "이", "가"}, {"와(과)", "과", "와"}, {"과(와)", "과", "와"},
    {"(으)로", "으로", "로"}, {"(이)", "이", ""},
};

// The closing quotes that may stand between a placeholder and its particle.
constexpr std::string_view closingQuotes[] = {"”", "’", "」", "』", "\"", "'"};

// Italian writes "di" before a word that opens with a vowel as "d'" ("i libri d'avventura"), but
// not before every word ("la lettura di alunni.csv"): a table asks for it by writing "d(i) %@".
bool opensWithVowel(std::string_view word) {
    static constexpr std::string_view vowels[] = {"a", "e", "i", "o", "u", "A", "E", "I",
                                                  "O", "U", "à", "è", "é", "ì", "ò", "ù"};
    for (std::string_view v : vowels)
        if (word.starts_with(v)) return true;
    return false;
}

void elideDi(std::string& out, std::string_view word) {
    if (!out.ends_with("d(i) ")) return;
    out.resize(out.size() - 5);
    out += opensWithVowel(word) ? "d'" : "di ";
}

enum class Spelling { plain, korean, italian };

std::string formatWith(std::string_view pattern, const FormatArgs& args, Spelling spelling) {
    bool korean = spelling == Spelling::korean;
    std::string out;
    out.reserve(pattern.size() + 16);
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        char d = pattern[i + 1];
        // "%2$@": the second value, where a language names them in another order than English.
        size_t chosen = next;
        if (d >= '1' && d <= '9' && size_t(d - '1') < args.size() && i + 3 < pattern.size() && pattern[i + 2] == '$' &&
            (pattern[i + 3] == '@' || pattern[i + 3] == 'd')) {
            chosen = size_t(d - '1');
            i += 2;
            d = pattern[i + 1];
        } else if (d == '@' || d == 'd') {
            ++next;
        }
        if (d == '%') {
            out += '%';
            ++i;
        } else if ((d == '@' || d == 'd') && chosen < args.size()) {
            const FormatArg& a = args[chosen];
            if (d == 'd') {
                if (auto n = std::get_if<int64_t>(&a.value))
                    out += std::to_string(*n);
                else
                    out += a.text();
            } else {
                if (spelling == Spelling::italian) elideDi(out, a.text());
                out += a.text();
            }
            ++i;
            if (korean) {
                std::string_view rest = pattern.substr(i + 1);
                size_t quote = 0;
                for (std::string_view q : closingQuotes)
                    if (rest.starts_with(q)) quote = q.size();
                Ending ending = endingOf(a.text());
                for (const Particle& p : particles) {
                    if (ending == Ending::unknown || !rest.substr(quote).starts_with(p.written)) continue;
                    out += rest.substr(0, quote);
                    bool vowelForm = ending == Ending::vowel || (ending == Ending::rieul && p.written == "(으)로");
                    out += vowelForm ? p.afterVowel : p.afterConsonant;
                    i += quote + p.written.size();
                    break;
                }
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string format(std::string_view pattern, const FormatArgs& args) {
    return formatWith(pattern, args, Spelling::plain);
}

std::string formatKorean(std::string_view pattern, const FormatArgs& args) {
    return formatWith(pattern, args, Spelling::korean);
}

std::string formatItalian(std::string_view pattern, const FormatArgs& args) {
    return formatWith(pattern, args, Spelling::italian);
}

}  // namespace ostrin
