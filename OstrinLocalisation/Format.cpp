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

// The last code point of `text` that is a letter or a digit, decoded from UTF-8.
char32_t lastLetter(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto b = static_cast<unsigned char>(text[start]);
        char32_t c = b < 0x80 ? b : b < 0xE0 ? b & 0x1F : b < 0xF0 ? b & 0x0F : b & 0x07;
        for (size_t i = start + 1; i < end; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        bool letter = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
        bool punctuation = (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F);
        if (letter && !punctuation) return c;
        end = start;
    }
    return 0;
}

Ending endingOf(std::string_view word) {
    char32_t c = lastLetter(word);
    if (c >= 0xAC00 && c <= 0xD7A3) {
        int final = int(c - 0xAC00) % 28;
        return final == 0 ? Ending::vowel : final == 8 ? Ending::rieul : Ending::consonant;
    }
    // Digits as Korean reads them: 영, 일, 이, 삼, 사, 오, 육, 칠, 팔, 구.
    if (c >= '0' && c <= '9') {
        char sound = std::string_view("crvcvvcrrv")[c - '0'];
        return sound == 'v' ? Ending::vowel : sound == 'r' ? Ending::rieul : Ending::consonant;
    }
    // A Latin word's last letter as it is usually said: "Owl Hill" 힐, "Book" 북, "Holes" 홀스.
    if (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
        char l = char(c | 0x20);
        if (l == 'l') return Ending::rieul;
        if (std::string_view("bckmnpt").find(l) != std::string_view::npos) return Ending::consonant;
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

std::string formatWith(std::string_view pattern, const FormatArgs& args, bool korean) {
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
        if (d == '%') {
            out += '%';
            ++i;
        } else if ((d == '@' || d == 'd') && next < args.size()) {
            const FormatArg& a = args[next++];
            if (d == 'd') {
                if (auto n = std::get_if<int64_t>(&a.value))
                    out += std::to_string(*n);
                else
                    out += a.text();
            } else {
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

std::string format(std::string_view pattern, const FormatArgs& args) { return formatWith(pattern, args, false); }

std::string formatKorean(std::string_view pattern, const FormatArgs& args) { return formatWith(pattern, args, true); }

}  // namespace ostrin
