// The layout engine: sizes for proposals, then frames in window coordinates.

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "platform/ui/Internal/Element.hpp"
#include "platform/ui/Internal/QtSupport.hpp"

namespace ui::detail {

// Sizes interface elements for proposed sizes, then gives each a frame in window coordinates.
// layoutRoot drives it: sizeThatFits asks computeSize for an answer and remembers it per proposal
// on the element, and place walks down handing out rectangles, measuring again where a child's
// size is needed. Measuring has to come first, because a stack is placed by finding the proposal
// that produced its size. Texts are shaped by Qt through a mutex-guarded cache shared by all
// threads, while the resolver that builds lazy rows is held per thread for the length of a layout.
QFont qfont(const Font& f) {
    QFont q(f.monospaced ? "DejaVu Sans Mono" : "DejaVu Sans");
    // Qt pixel sizes are whole and must be above zero, so 12.4 becomes 12 and 0.3, which rounds to
    // 0, becomes 1.
    q.setPixelSize(std::max(1, int(std::lround(f.size))));
    switch (f.weight) {
        case Font::Weight::regular:
            q.setWeight(QFont::Normal);
            break;
        case Font::Weight::medium:
            q.setWeight(QFont::Medium);
            break;
        case Font::Weight::semibold:
            q.setWeight(QFont::DemiBold);
            break;
        case Font::Weight::bold:
            q.setWeight(QFont::Bold);
            break;
    }
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

// Leading is left out, as in shapeText, so fields and texts in the same font agree on the height
// of a line.
double lineHeight(const Font& font) {
    QFontMetricsF fm(qfont(font));
    return fm.ascent() + fm.descent();
}

namespace {
// Widths come from the same text layout that breaks lines, so text offered exactly its own width
// stays on one line when it is drawn.
double naturalWidth(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double w = 0;
    if (line.isValid()) {
        // Wide enough that the line does not wrap, so the natural width covers the whole text.
        line.setLineWidth(1e9);
        w = line.naturalTextWidth();
    }
    layout.endLayout();
    return w;
}
}  // namespace

namespace {

// Shaping a text is most of a layout pass; a list redrawn after a keystroke asks again for the very
// same texts, and painting asks for what layout measured.
struct MeasureKey {
    std::string text;
    double size;
    int weight;
    bool monospaced;
    double width;   // NaN: no width offered
    int lineLimit;  // -1: none
    bool cutsInTheMiddle;
    // The width is compared by its bytes because NaN is unequal to itself: with == a text measured
    // without a width would not be found again.
    bool operator==(const MeasureKey& o) const {
        return text == o.text && size == o.size && weight == o.weight && monospaced == o.monospaced &&
               lineLimit == o.lineLimit && cutsInTheMiddle == o.cutsInTheMiddle &&
               std::memcmp(&width, &o.width, sizeof width) == 0;
    }
};

// Has to agree with operator==: the width is hashed by the same bits that are compared there, so
// two keys with no width land in the same bucket.
struct MeasureKeyHash {
    size_t operator()(const MeasureKey& k) const {
        size_t h = std::hash<std::string>()(k.text);
        uint64_t bits;
        std::memcpy(&bits, &k.width, sizeof bits);
        auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(bits);
        std::memcpy(&bits, &k.size, sizeof bits);
        mix(bits);
        mix(uint64_t(k.weight) << 1 | uint64_t(k.monospaced));
        // The shift leaves the lowest bit free for the flag, so a limit of -1 with and without the
        // middle cut gives two different values.
        mix(uint64_t(int64_t(k.lineLimit)) << 1 | uint64_t(k.cutsInTheMiddle));
        return h;
    }
};

using MeasuredMap = std::unordered_map<MeasureKey, MeasuredText, MeasureKeyHash>;

// The bytes an entry holds: its node, the key's and the lines' texts and the lines themselves.
size_t bytesOf(const MeasureKey& key, const MeasuredText& m) {
    size_t bytes = sizeof(MeasuredMap::value_type) + 2 * sizeof(void*) + key.text.capacity();
    for (const TextLine& line : m.lines) bytes += sizeof(TextLine) + line.text.capacity();
    return bytes;
}

// Reports and labels may measure on their own threads.
std::mutex measuredLock;
// Two generations: once the newer holds `textMeasurementBytesBound`, it becomes the older and the older
// goes. A text asked for again moves to the newer, so the texts of the windows in use survive the
// turn and a day of searches never holds more than twice the bound.
struct MeasuredTexts {
    MeasuredMap newer, older;
    size_t newerBytes = 0, olderBytes = 0;
};
MeasuredTexts measured;

// Expects measuredLock to be held by the caller. The generations turn before the new entry goes
// in, so an entry that would pass the bound starts the new generation instead of joining the old
// one. With a bound of 100, 90 bytes held and 20 arriving, the 90 become the older generation and
// the newer starts at 20.
void keepMeasured(MeasureKey key, const MeasuredText& m) {
    const size_t bytes = bytesOf(key, m);
    if (measured.newerBytes + bytes > textMeasurementBytesBound) {
        measured.older = std::move(measured.newer);
        measured.olderBytes = measured.newerBytes;
        // A moved-from map is valid but its contents are unspecified, so a fresh one is put in its
        // place.
        measured.newer = MeasuredMap();
        measured.newerBytes = 0;
    }
    measured.newerBytes += bytes;
    measured.newer.emplace(std::move(key), m);
}

MeasuredText shapeText(const std::string& text, const Font& font, std::optional<double> width,
                       std::optional<int> lineLimit, bool cutsInTheMiddle);

}  // namespace

// Replacing the whole struct drops both maps and sets both byte counts to zero together, so the
// counts can't drift from the maps.
void forgetMeasuredTexts() {
    std::lock_guard guard(measuredLock);
    measured = MeasuredTexts();
}

size_t textMeasurementsKept() {
    std::lock_guard guard(measuredLock);
    return measured.newer.size() + measured.older.size();
}

size_t textMeasurementBytesKept() {
    std::lock_guard guard(measuredLock);
    return measured.newerBytes + measured.olderBytes;
}

// Looks in the newer generation, then the older, and shapes the text only when both miss. The lock
// is let go while shaping, so a slow text does not hold up other threads; the price is that two
// threads may shape the same text at once.
MeasuredText measureText(const std::string& text, const Font& font, std::optional<double> width,
                         std::optional<int> lineLimit, bool cutsInTheMiddle) {
    MeasureKey key{text,
                   font.size,
                   int(font.weight),
                   font.monospaced,
                   width ? *width : std::numeric_limits<double>::quiet_NaN(),
                   lineLimit ? *lineLimit : -1,
                   cutsInTheMiddle};
    {
        std::lock_guard guard(measuredLock);
        if (auto found = measured.newer.find(key); found != measured.newer.end()) return found->second;
        if (auto found = measured.older.find(key); found != measured.older.end()) {
            // The node is taken out and its bytes subtracted before keepMeasured runs, since that
            // call may turn the generations: the older map would then be replaced, and a later
            // subtraction would be charged to the wrong generation.
            auto node = measured.older.extract(found);
            MeasuredText m = node.mapped();
            measured.olderBytes -= bytesOf(node.key(), m);
            keepMeasured(std::move(node.key()), m);
            return m;
        }
    }
    MeasuredText m = shapeText(text, font, width, lineLimit, cutsInTheMiddle);
    // The second check keeps the byte count right: emplace would leave an existing entry alone,
    // but keepMeasured would already have added its bytes again.
    std::lock_guard guard(measuredLock);
    // Another thread may have shaped it meanwhile.
    if (!measured.newer.contains(key)) keepMeasured(std::move(key), m);
    return m;
}

namespace {

// Chinese and Japanese are written without spaces between words.
bool isUnspacedScript(QChar c) {
    // Looks at one UTF-16 unit. The ranges take in ideographs, kana and full-width forms, and
    // shapeText uses the answer to cut between characters where there is no space to cut at.
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// Japanese may break between any two characters, yet a run of katakana is one loan word
// ("メールアドレス"): it is joined so that the line breaks around it, and inside it only when it is
// longer than the line.
bool isKatakana(QChar c) {
    const char16_t u = c.unicode();
    // U+30FB, the katakana middle dot, is left out because it separates words, so a line may still
    // break beside it. The last range holds the half-width forms.
    return (u >= 0x30A1 && u <= 0x30FF && u != 0x30FB) || (u >= 0x31F0 && u <= 0x31FF) || (u >= 0xFF66 && u <= 0xFF9F);
}

constexpr QChar wordJoiner(0x2060);

// Puts a word joiner between each two neighbouring katakana, so "メール" grows from three units to
// five. The joiners are only for the line breaker: shapeText takes them out of each line again, or
// they would end up in the drawn text.
QString joinKatakanaRuns(const QString& text) {
    QString joined;
    joined.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && isKatakana(text[i - 1]) && isKatakana(text[i])) joined += wordJoiner;
        joined += text[i];
    }
    return joined;
}

// Goes through four steps: split into paragraphs and wrap them, cut to the limit or in the middle,
// strip and measure each line, then add up the size. An empty text has no lines and a zero size,
// yet still reports the font's line height and ascent.
MeasuredText shapeText(const std::string& text, const Font& font, std::optional<double> width,
                       std::optional<int> lineLimit, bool cutsInTheMiddle) {
    MeasuredText m;
    QFont qf = qfont(font);
    QFontMetricsF fm(qf);
    m.lineHeight = fm.ascent() + fm.descent();
    m.ascent = fm.ascent();
    if (text.empty()) return m;

    QString all = qs(text);
    const QStringList paragraphs = all.split('\n');
    std::vector<QString> lines;
    for (const QString& para : paragraphs) {
        // Without a width nothing wraps, and an empty paragraph is kept as a blank line of its
        // own, so "a\n\nb" gives three lines.
        if (!width || para.isEmpty()) {
            lines.push_back(para);
            continue;
        }
        const QString joined = joinKatakanaRuns(para);
        QTextLayout layout(joined, qf);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // The small allowance keeps rounding from wrapping a text that was offered exactly its own
        // measured width. A negative width counts as zero.
        double w = std::max(0.0, *width) + 0.001;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(w);
            // Positions refer to the text with joiners, so the piece is cut from that text first
            // and cleaned afterwards; cutting from the paragraph itself would shift every line
            // after the first joiner.
            lines.push_back(joined.mid(line.textStart(), line.textLength()).remove(wordJoiner));
        }
        layout.endLayout();
    }
    const QString ellipsis(QChar(0x2026));
    // Cut after a whole word ("Открыть окно для…", not "для ученик…"), or a character of a script
    // without spaces; a first word too wide on its own loses characters.
    auto elide = [&](QString t, double w) {
        t = t.trimmed();
        if (naturalWidth(t, qf) <= w + 0.001) return t;
        // Each round drops the last word or one character and measures again with the ellipsis.
        // "aa bb cc" is tried as "aa bb…", "aa…", then "a…". It ends at the latest when nothing
        // but the ellipsis is left, even if that is wider than the room.
        while (!t.isEmpty() && naturalWidth(t.trimmed() + ellipsis, qf) > w + 0.001) {
            const qsizetype space = t.lastIndexOf(' ');
            if (space > 0 && !isUnspacedScript(t.back()))
                t.truncate(space);
            else
                t.chop(1);
        }
        return t.trimmed() + ellipsis;
    };
    // Simplifying turns line breaks and runs of blanks into single spaces, so a middle cut gives
    // one line whatever the paragraphs were. A text that fits on one line falls through to the
    // ordinary limits below.
    if (cutsInTheMiddle && width && naturalWidth(all.simplified(), qf) > *width + 0.001) {
        // Whole words kept at both ends about the ellipsis, the longer end losing one first, until
        // they fit; in a script without spaces each character is a piece of its own ("…を取り消す").
        struct Piece {
            QString text;
            bool spaceBefore;
        };
        std::vector<Piece> pieces;
        const QStringList words = all.simplified().split(' ');
        for (qsizetype i = 0; i < words.size(); ++i) {
            // The space belongs to the first piece of a word, and the exchange clears it for the
            // rest: "取消 OK" becomes 取 and 消 without a space before them and OK with one.
            bool spaceBefore = i > 0;
            QString spaced;
            for (QChar c : words[i]) {
                if (!isUnspacedScript(c)) {
                    spaced += c;
                    continue;
                }
                if (!spaced.isEmpty())
                    pieces.push_back({std::exchange(spaced, QString()), std::exchange(spaceBefore, false)});
                pieces.push_back({QString(c), std::exchange(spaceBefore, false)});
            }
            if (!spaced.isEmpty()) pieces.push_back({spaced, spaceBefore});
        }
        const size_t count = pieces.size();
        // Nothing is dropped at the start; for an odd count the tail has the extra piece. Ends are
        // compared by pieces, not by width, and the tail goes first on a tie: five pieces go from
        // 2+3 to 2+2, 2+1, 1+1, 1+0 and finally the bare ellipsis.
        size_t head = count / 2, tail = count - head;
        auto run = [&](size_t from, size_t to) {
            QString text;
            for (size_t i = from; i < to; ++i) text += (i > from && pieces[i].spaceBefore ? " " : "") + pieces[i].text;
            return text;
        };
        auto joined = [&] {
            // A space stands beside the ellipsis where the words had one: before it if the first
            // dropped piece began a word, after it if the kept tail begins with one. So words give
            // "a … d", and a cut inside unspaced text gives no gaps.
            const bool gapBefore = head > 0 && pieces[head].spaceBefore;
            const bool gapAfter = tail > 0 && pieces[count - tail].spaceBefore;
            return run(0, head) + (gapBefore ? " " : "") + ellipsis + (gapAfter ? " " : "") + run(count - tail, count);
        };
        while ((head > 0 || tail > 0) && naturalWidth(joined(), qf) > *width + 0.001) {
            if (tail >= head)
                --tail;
            else
                --head;
        }
        // Replaces all wrapped lines, so the line limit plays no part once the middle has been
        // cut.
        lines = {joined()};
    } else if (lineLimit && *lineLimit > 0 && lines.size() > size_t(*lineLimit)) {
        // The last kept line takes the rest of the text and is cut with an ellipsis.
        size_t keep = size_t(*lineLimit);
        QString rest;
        // Wrapped lines still carry their own trailing spaces, and Japanese needs none, so a space
        // is added only when there are several paragraphs, whose line breaks would otherwise glue
        // two words together.
        for (size_t i = keep - 1; i < lines.size(); ++i)
            rest += (i >= keep && paragraphs.size() > 1 ? " " : "") + lines[i];
        lines.resize(keep);
        // Without a width there is nothing to cut to, so the rest is kept in full with the
        // ellipsis marking that lines were folded into it.
        lines.back() = width ? elide(rest, *width) : rest.trimmed() + ellipsis;
    } else if (width && lineLimit && *lineLimit == 1 && !lines.empty()) {
        lines[0] = elide(lines[0], *width);
    }
    // Trailing spaces go before measuring, or the space a line was broken at would count towards
    // its width and push trailing or centred text off its edge.
    for (QString& l : lines) {
        while (l.endsWith(' ')) l.chop(1);
        TextLine tl;
        tl.text = ss(l);
        tl.width = naturalWidth(l, qf);
        m.size.width = std::max(m.size.width, tl.width);
        m.lines.push_back(std::move(tl));
    }
    // The reported width stays within the offer, even when the wrapping allowance or a lone
    // ellipsis went slightly past it. The lines keep their own measured widths.
    if (width) m.size.width = std::min(m.size.width, std::max(0.0, *width));
    m.size.height = m.lineHeight * double(m.lines.size());
    return m;
}

}  // namespace

namespace {

// Rounded up to a whole pixel before the margin is added: a line of 14.2 gives 15 + 6 = 21.
double fieldHeight(const Font& f) { return std::ceil(lineHeight(f)) + 6; }

bool isEmptyElement(const Element& e) { return e.kind == NodeKind::empty; }

// A missing proposal stays missing, since "no limit" less some padding is still no limit. An offer
// smaller than the padding becomes zero: 10 less 16 gives 0.
std::optional<double> shrink(std::optional<double> v, double by) {
    if (!v) return v;
    return std::max(0.0, *v - by);
}

// The upper bound is applied last and so wins when the two contradict each other: 5 with a minimum
// of 20 and a maximum of 10 gives 10.
double clampOpt(double v, std::optional<double> lo, std::optional<double> hi) {
    if (lo) v = std::max(v, *lo);
    if (hi) v = std::min(v, *hi);
    return v;
}

// One axis of a frame: what it offers its child, and what it reports.
struct FrameAxis {
    std::optional<double> fixed, min, ideal, max;
    // With no offer from outside the child is given the ideal length, which may itself be absent
    // and then leaves the child to choose.
    std::optional<double> childProposal(std::optional<double> p) const {
        if (fixed) return fixed;
        if (!p) return ideal;
        return clampOpt(*p, min, max);
    }
    double result(std::optional<double> p, double child) const {
        if (fixed) return *fixed;
        double r = child;
        // A minimum lets the frame shrink below its child, down to the offer but not past the
        // minimum: with minimum 50, child 200 and offer 100 the frame is 100, and with child 30 it
        // is 50.
        if (min) r = std::max(*min, std::min(r, p ? *p : r));
        // A maximum lets the frame grow beyond its child towards the offer: with maximum 300 and
        // child 80, an offer of 200 gives 200 and an offer of 500 gives 300. Without an offer the
        // child's length is just capped.
        if (max) r = std::min(*max, std::max(r, p ? *p : r));
        if (!p && ideal && !min && !max) r = *ideal;
        return r;
    }
};

FrameAxis horizontalAxis(const FrameSpec& s) { return {s.width, s.minWidth, s.idealWidth, s.maxWidth}; }
FrameAxis verticalAxis(const FrameSpec& s) { return {s.height, s.minHeight, s.idealHeight, s.maxHeight}; }

// The result is negative when the inner length is the larger: 140 centred in 100 gives -20, so the
// overflow is the same on both sides.
double alignOffset(HorizontalAlignment a, double outer, double inner) {
    switch (a) {
        case HorizontalAlignment::leading:
            return 0;
        case HorizontalAlignment::center:
            return (outer - inner) / 2;
        case HorizontalAlignment::trailing:
            return outer - inner;
    }
    return 0;
}
double alignOffset(VerticalAlignment a, double outer, double inner) {
    switch (a) {
        case VerticalAlignment::top:
            return 0;
        case VerticalAlignment::center:
            return (outer - inner) / 2;
        case VerticalAlignment::bottom:
            return outer - inner;
    }
    return 0;
}
// Moves the inner size without changing it, so a child too large for its parent sticks out rather
// than being squeezed.
Rect aligned(Rect outer, Size inner, Alignment a) {
    return {outer.x + alignOffset(a.horizontal, outer.width, inner.width),
            outer.y + alignOffset(a.vertical, outer.height, inner.height), inner.width, inner.height};
}

// The pointers are borrowed from e.children and last until that list changes. stackLayout and
// place both go through this, which keeps sizes and children matched by index, and empty elements
// take no spacing.
std::vector<Element*> visibleChildren(Element& e) {
    std::vector<Element*> out;
    for (auto& c : e.children)
        if (!isEmptyElement(*c)) out.push_back(c.get());
    return out;
}

// A spacer, perhaps under modifiers that leave the layout to their child.
bool isSpacer(const Element& e) {
    const Element* x = &e;
    for (;;) {
        switch (x->kind) {
            case NodeKind::spacer:
                return true;
            case NodeKind::component:
            case NodeKind::id:
            case NodeKind::help:
            case NodeKind::raised:
            case NodeKind::tap:
            case NodeKind::hover:
            case NodeKind::appear:
            case NodeKind::change:
            case NodeKind::accessibility:
            case NodeKind::keyPress:
            case NodeKind::frameReport:
            case NodeKind::alert:
            case NodeKind::sheet:
            case NodeKind::focus:
            case NodeKind::opacity:
            case NodeKind::clip:
            case NodeKind::border:
                if (x->children.size() != 1) return false;
                x = x->child(0);
                break;
            default:
                return false;
        }
    }
}

// Sizes of a stack's children for a proposal: flexible children last, each an equal share.
Size stackLayout(Element& e, ProposedSize p, std::vector<Size>* sizes) {
    bool horizontal = e.kind == NodeKind::hstack;
    auto kids = visibleChildren(e);
    double spacing = e.payload<StackNode>().spacing;
    size_t n = kids.size();
    std::vector<Size> out(n);
    double gaps = n > 1 ? spacing * double(n - 1) : 0;
    auto along = [&](Size s) { return horizontal ? s.width : s.height; };
    auto across = [&](Size s) { return horizontal ? s.height : s.width; };
    auto propose = [&](std::optional<double> a) {
        return horizontal ? ProposedSize{a, p.height} : ProposedSize{p.width, a};
    };
    std::optional<double> available = horizontal ? p.width : p.height;
    if (!available) {
        // With no length on offer there is nothing to share, so each child takes the size it would
        // like.
        for (size_t i = 0; i < n; ++i) out[i] = sizeThatFits(*kids[i], propose(std::nullopt));
    } else {
        std::vector<double> flex(n);
        std::vector<bool> spacer(n);
        double spacersMinimum = 0;
        size_t spacers = 0;
        for (size_t i = 0; i < n; ++i) {
            double least = along(sizeThatFits(*kids[i], propose(0.0)));
            flex[i] = along(sizeThatFits(*kids[i], propose(infinity))) - least;
            spacer[i] = isSpacer(*kids[i]);
            if (spacer[i]) {
                spacersMinimum += least;
                ++spacers;
            }
        }
        // Spacers come last and take what the others leave, keeping only their minimum lengths
        // meanwhile: a title beside a spacer gets the room it needs, not half the row.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        // Rigid children go first so that what they leave of their share passes to the flexible
        // ones. The sort is stable, so equally flexible children are served in the order they
        // stand.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (spacer[a] != spacer[b]) return !spacer[a];
            return flex[a] < flex[b];
        });
        // Take 300 with spacing 10 for a label of 60, a shape and a spacer of at least 8: 280
        // remain after the gaps. The label is offered (280 - 8) / 2 = 136 and takes 60, the shape
        // is offered 220 - 8 = 212 and takes it, and the spacer gets the last 8.
        double remaining = std::max(0.0, *available - gaps);
        size_t othersLeft = n - spacers, spacersLeft = spacers;
        for (size_t i : order) {
            double share =
                spacer[i] ? remaining / double(spacersLeft--) : (remaining - spacersMinimum) / double(othersLeft--);
            // A child may take more than its share and drive the remainder below zero; the later
            // ones are then offered zero, not a negative length.
            out[i] = sizeThatFits(*kids[i], propose(std::max(0.0, share)));
            remaining -= along(out[i]);
        }
    }
    double total = gaps, cross = 0;
    for (const Size& s : out) {
        total += along(s);
        cross = std::max(cross, across(s));
    }
    if (sizes) *sizes = std::move(out);
    return horizontal ? Size{total, cross} : Size{cross, total};
}

// An image that is not resizable ignores the proposal. One without a content mode stretches on
// each axis by itself, and the others keep their proportions.
Size imageSize(const Element& e, ProposedSize p) {
    const Image& img = e.payload<ImageNode>().image;
    Size natural = img.source.size();
    if (!img.isResizable) return natural;
    if (!img.contentMode) return {p.width.value_or(natural.width), p.height.value_or(natural.height)};
    // Has to come before the aspect ratio, which would otherwise divide by zero.
    if (natural.width <= 0 || natural.height <= 0) return {};
    if (!p.width && !p.height) return natural;
    double aspect = natural.width / natural.height;
    double w = p.width ? *p.width : *p.height * aspect;
    double h = p.height ? *p.height : *p.width / aspect;
    // A missing side is derived from the other, so both scales agree. For 200 by 100 offered 100
    // by 100 the scales are 0.5 and 1: fitting gives 100 by 50, filling 200 by 100, past the
    // offer.
    double scale = *img.contentMode == ContentMode::fit ? std::min(w / natural.width, h / natural.height)
                                                        : std::max(w / natural.width, h / natural.height);
    return {natural.width * scale, natural.height * scale};
}

// Set by layoutRoot for the length of one layout. Lazy stacks need it to build and remember rows;
// without it their estimate is 0 and placing them drops their rows.
thread_local Resolver* layoutResolver = nullptr;
// Raised by placeLazy when it has moved a scroll offset, and read by layoutRoot to decide on
// another pass.
thread_local bool layoutAgain = false;

const LazyVStack& lazyStackOf(const Element& e) { return e.payload<LazyStackNode>().stack; }

// The height standing for the rows of a lazy stack not built: the first built row's, measured
// again when the offered width changes.
double rowEstimate(Element& e, std::optional<double> width) {
    if (!layoutResolver) return 0;
    const LazyVStack& s = lazyStackOf(e);
    Memo& m = layoutResolver->memo(e.memoKey);
    // -2 stands for "no width offered", so that case can be remembered like any other width.
    double key = width.value_or(-2);
    if (m.estimate > 0 && m.estimateWidth == key) return m.estimate;
    if (e.children.empty()) {
        // The row last seen at the top is built, so its height is close to those on screen and
        // placeLazy can probably reuse it. The index is capped in case the list has become
        // shorter.
        size_t i = std::min(m.anchorIndex, s.count - 1);
        e.children.push_back(layoutResolver->buildRow(e, i));
        e.lazy->first = i;
    }
    // At least 1, because placeLazy divides by the estimate plus the spacing.
    m.estimate = std::max(1.0, sizeThatFits(*e.child(0), {width, std::nullopt}).height);
    m.estimateWidth = key;
    return m.estimate;
}

// Searches outwards from `near`, where the row is most likely to be: from 5 in a list of 8 it
// tries 5, 4, 6, 3, 7, 2, 1, 0. The tests on d also keep the unsigned subtraction from wrapping
// below zero.
std::optional<size_t> indexOfId(const LazyVStack& s, const std::string& id, size_t near) {
    if (s.count == 0) return std::nullopt;
    size_t from = std::min(near, s.count - 1);
    for (size_t d = 0; d <= from || from + d < s.count; ++d) {
        if (d <= from && s.idAt(from - d) == id) return from - d;
        if (from + d < s.count && s.idAt(from + d) == id) return from + d;
    }
    return std::nullopt;
}

Element* enclosingVerticalScroll(Element* e) {
    for (; e; e = e->parent)
        if (e->kind == NodeKind::scroll && e->payload<ScrollNode>().axis == Axis::vertical) return e;
    return nullptr;
}

void placeLazy(Element& e, Rect r) {
    const LazyVStack& s = lazyStackOf(e);
    LazyRows& rows = *e.lazy;
    if (s.count == 0 || !layoutResolver) {
        for (auto& c : e.children)
            if (layoutResolver) layoutResolver->forget(c->path);
        e.children.clear();
        return;
    }
    Memo& m = layoutResolver->memo(e.memoKey);
    // Rows outside the run are taken to be this far apart, so any index maps to a position without
    // building what lies before it.
    double step = rowEstimate(e, r.width) + s.spacing;
    Rect vis = visibleRect(e, r);
    double margin = std::max(100.0, vis.height / 2);
    // Clamped while still a double: converting a negative position to size_t would be undefined.
    auto clampIndex = [&](double v) { return size_t(std::clamp(v, 0.0, double(s.count - 1))); };
    // For a stack at -1000 with 0 to 400 visible and a step of 20, the margin is 200, so rows
    // floor(800 / 20) = 40 to ceil(1600 / 20) = 80 are built.
    size_t first = clampIndex(std::floor((vis.y - margin - r.y) / step));
    size_t last = clampIndex(std::ceil((vis.maxY() + margin - r.y) / step));
    // With nothing visible one row is kept, which leaves rowEstimate something to measure.
    if (vis.height <= 0 || vis.width <= 0) last = first;

    // Rows still in range are kept as they are; the others go, with what they kept.
    std::vector<std::unique_ptr<Element>> old;
    old.swap(e.children);
    // Read before rows.first is overwritten below, as the old rows are still numbered from it.
    size_t oldFirst = rows.first;
    for (size_t i = first; i <= last; ++i) {
        if (i >= oldFirst && i - oldFirst < old.size() && old[i - oldFirst]) {
            e.children.push_back(std::move(old[i - oldFirst]));
        } else {
            e.children.push_back(layoutResolver->buildRow(e, i));
        }
    }
    // Reused rows have been moved out and left null, so what remains here has gone out of range
    // and its kept state is forgotten.
    for (auto& c : old)
        if (c) layoutResolver->forget(c->path);
    rows.first = first;

    // The run starts where the estimate puts it, but rows within it follow their real heights, so
    // uneven rows neither overlap nor leave holes.
    double y = r.y + double(first) * step;
    std::optional<size_t> anchor;
    for (size_t k = 0; k < e.children.size(); ++k) {
        Element& row = *e.children[k];
        Size size = sizeThatFits(row, {r.width, std::nullopt});
        double x = r.x + (s.alignment == HorizontalAlignment::leading    ? 0
                          : s.alignment == HorizontalAlignment::trailing ? r.width - size.width
                                                                         : (r.width - size.width) / 2);
        place(row, {x, y, size.width, size.height});
        // The anchor is the first row whose bottom edge lies below the top of the visible part, so
        // a row that is partly scrolled away still counts.
        if (!anchor && y + size.height > vis.y) anchor = first + k;
        y += size.height + s.spacing;
    }
    if (anchor) {
        m.anchorIndex = *anchor;
        m.anchorId = s.idAt(*anchor);
    }

    if (rows.pendingTarget) {
        std::string target = *rows.pendingTarget;
        // Cleared before acting on it, so the next pass does not scroll a second time.
        rows.pendingTarget.reset();
        Element* scroll = enclosingVerticalScroll(e.parent);
        if (auto k = indexOfId(s, target, m.anchorIndex); k && scroll) {
            // Uses the estimated position, since the target row may not be built. The scroll moves
            // no further than needed: with a view from 0 to 400, a row from 500 to 520 adds 120 to
            // the offset, and a row already in view adds nothing.
            double top = r.y + double(*k) * step, bottom = top + step - s.spacing;
            double offset = scroll->scrollOffset;
            if (top < scroll->frame.y)
                offset -= scroll->frame.y - top;
            else if (bottom > scroll->frame.maxY())
                offset += bottom - scroll->frame.maxY();
            if (offset != scroll->scrollOffset) {
                // The element and its memo get the same offset. Marking the scroll and its
                // ancestors is what lets the next pass get past the early return in place, which
                // then also clamps the offset to the content.
                scroll->scrollOffset = offset;
                layoutResolver->memo(scroll->memoKey).scrollOffset = offset;
                invalidatePlacement(*scroll);
                layoutAgain = true;
            }
        }
        // Clears the request whether or not the row was found. The binding is copied into the
        // callback, which therefore does not depend on this element; scrollTarget must be set
        // whenever a target is pending, as it is dereferenced unchecked.
        layoutResolver->later([binding = *s.scrollTarget] { binding.set(std::nullopt); });
    }
}

// Answers for one element without placing anything; go through sizeThatFits instead, which
// remembers the result.
Size computeSize(Element& e, ProposedSize p) {
    switch (e.kind) {
        case NodeKind::lazyStack: {
            const LazyVStack& s = lazyStackOf(e);
            if (s.count == 0) return {p.width.value_or(0), 0};
            // Comes before the loop because it may build the row the loop measures. The height is
            // reckoned from the count: 1000 rows of 20 with spacing 2 give 20000 + 1998 = 21998.
            double estimate = rowEstimate(e, p.width);
            double width = 0;
            for (auto& c : e.children) width = std::max(width, sizeThatFits(*c, {p.width, std::nullopt}).width);
            return {p.width.value_or(width), double(s.count) * estimate + double(s.count - 1) * s.spacing};
        }
        case NodeKind::empty:
            return {};
        case NodeKind::text:
            return measureText(e.payload<TextNode>().text, e.env.font, p.width, e.env.lineLimit, e.env.cutsInTheMiddle)
                .size;
        case NodeKind::spacer: {
            double min = e.payload<SpacerNode>().minLength;
            // Grows to the offer but not below the minimum, so an offer of zero gives the minimum
            // that stackLayout reserves. Inside a stack it takes no room across.
            auto grow = [&](std::optional<double> v) { return std::max(min, v.value_or(min)); };
            if (e.stackAxis == Axis::horizontal) return {grow(p.width), 0};
            if (e.stackAxis == Axis::vertical) return {0, grow(p.height)};
            return {grow(p.width), grow(p.height)};
        }
        case NodeKind::shape:
            return {p.width.value_or(10), p.height.value_or(10)};
        case NodeKind::canvas: {
            Size ideal = e.payload<CanvasNode>().ideal;
            return {p.width.value_or(ideal.width), p.height.value_or(ideal.height)};
        }
        case NodeKind::image:
            return imageSize(e, p);
        case NodeKind::textField: {
            // The field's own size, and as high as its texts are laid out, fallback fonts and all
            // (a Japanese placeholder stands taller than the Latin font's line).
            const TextField& field = e.payload<TextFieldNode>().field;
            Font font = e.env.font;
            if (field.fontSize) font.size = *field.fontSize;
            // The floor for an empty field; each text that is present can only raise it. A
            // placeholder line of 19.2 gives 20 + 6 = 26.
            double height = fieldHeight(font);
            for (const std::string* text :
                 std::initializer_list<const std::string*>{&field.placeholder, &e.fieldText}) {
                if (text->empty()) continue;
                QTextLayout layout(QString::fromStdString(*text), qfont(font));
                layout.beginLayout();
                QTextLine line = layout.createLine();
                line.setLineWidth(1e6);
                layout.endLayout();
                height = std::max(height, std::ceil(line.height()) + 6);
            }
            return {p.width.value_or(100), height};
        }
        case NodeKind::textEditor:
            return {p.width.value_or(200), p.height.value_or(100)};
        case NodeKind::vstack:
        case NodeKind::hstack:
            return stackLayout(e, p, nullptr);
        case NodeKind::zstack: {
            Size s;
            for (Element* c : visibleChildren(e)) {
                Size cs = sizeThatFits(*c, p);
                s.width = std::max(s.width, cs.width);
                s.height = std::max(s.height, cs.height);
            }
            return s;
        }
        case NodeKind::scroll: {
            bool vertical = e.payload<ScrollNode>().axis == Axis::vertical;
            // The content may be as long as it likes along the scrolling axis, while the scroll
            // itself takes what it was offered and falls back to the content's size only without
            // an offer.
            Size content = sizeThatFits(
                *e.child(), vertical ? ProposedSize{p.width, std::nullopt} : ProposedSize{std::nullopt, p.height});
            return {p.width.value_or(content.width), p.height.value_or(content.height)};
        }
        case NodeKind::padding: {
            EdgeInsets in = e.payload<PaddingNode>().insets;
            double dx = in.leading + in.trailing, dy = in.top + in.bottom;
            // With 8 on each side an offer of 100 leaves the child 84, and a child of 50 makes 66.
            // Negative insets are possible, hence the floor at zero.
            Size c = sizeThatFits(*e.child(), {shrink(p.width, dx), shrink(p.height, dy)});
            return {std::max(0.0, c.width + dx), std::max(0.0, c.height + dy)};
        }
        case NodeKind::frame: {
            const FrameSpec& s = e.payload<FrameNode>().spec;
            FrameAxis h = horizontalAxis(s), v = verticalAxis(s);
            Size c = sizeThatFits(*e.child(), {h.childProposal(p.width), v.childProposal(p.height)});
            return {h.result(p.width, c.width), v.result(p.height, c.height)};
        }
        case NodeKind::fixedSize: {
            const auto& f = e.payload<FixedSizeNode>();
            return sizeThatFits(*e.child(),
                                {f.horizontal ? std::nullopt : p.width, f.vertical ? std::nullopt : p.height});
        }
        default:  // decoration and the modifiers that leave layout to their child
            return e.children.empty() ? Size{} : sizeThatFits(*e.child(), p);
    }
}

}  // namespace

// Without the cache a deep tree would be measured over and over: a stack asks each child up to
// three times, and that multiplies with every level. Entries hold until clearLayoutCache or
// invalidateLayout drops them, so a change that affects size has to go through one of those.
Size sizeThatFits(Element& e, ProposedSize p) {
    for (const auto& [proposal, size] : e.cache)
        if (proposal == p) return size;
    Size s = computeSize(e, p);
    e.cache.emplace_back(p, s);
    return s;
}

namespace {
// The proposal for which the stack answered `size`: its children are placed as they were sized.
// Sharing its own size out again could give a child that needed more than an equal share less
// than it was measured with.
ProposedSize proposalGiving(const Element& e, Size size) {
    // Newest first, so that when several proposals gave the same size the latest one is used.
    for (auto it = e.cache.rbegin(); it != e.cache.rend(); ++it)
        if (it->second == size) return it->first;
    return ProposedSize::of(size);
}
}  // namespace

// Gives e the rectangle and its children theirs. The early return also skips everything below, so
// a change deep in the tree shows only if all its ancestors were marked too.
void place(Element& e, Rect r) {
    // Nothing below changed since it was placed in this rectangle.
    if (!e.needsPlace && e.frame == r) return;
    // Cleared before the children are placed: placeLazy may mark this element again while that
    // runs, and clearing it afterwards would lose the mark and with it the second pass.
    e.needsPlace = false;
    e.frame = r;
    switch (e.kind) {
        case NodeKind::lazyStack:
            placeLazy(e, r);
            break;
        case NodeKind::vstack:
        case NodeKind::hstack: {
            bool horizontal = e.kind == NodeKind::hstack;
            std::vector<Size> sizes;
            stackLayout(e, proposalGiving(e, r.size()), &sizes);
            auto kids = visibleChildren(e);
            const auto& stack = e.payload<StackNode>();
            double pos = horizontal ? r.x : r.y;
            for (size_t i = 0; i < kids.size(); ++i) {
                Size s = sizes[i];
                Rect cr =
                    horizontal
                        ? Rect{pos, r.y + alignOffset(stack.alignment.vertical, r.height, s.height), s.width, s.height}
                        : Rect{r.x + alignOffset(stack.alignment.horizontal, r.width, s.width), pos, s.width, s.height};
                place(*kids[i], cr);
                pos += (horizontal ? s.width : s.height) + stack.spacing;
            }
            // Skipped by the stack's sharing, so they get an empty frame at its corner instead of
            // keeping an old one.
            for (auto& c : e.children)
                if (isEmptyElement(*c)) c->frame = {r.x, r.y, 0, 0};
            break;
        }
        case NodeKind::zstack: {
            Alignment a = e.payload<StackNode>().alignment;
            for (auto& c : e.children) place(*c, aligned(r, sizeThatFits(*c, ProposedSize::of(r.size())), a));
            break;
        }
        case NodeKind::scroll: {
            bool vertical = e.payload<ScrollNode>().axis == Axis::vertical;
            Element& content = *e.child();
            Size cs = sizeThatFits(
                content, vertical ? ProposedSize{r.width, std::nullopt} : ProposedSize{std::nullopt, r.height});
            // Content of 1000 in a view of 400 can scroll by 600, so an offset of 700 left from a
            // longer content becomes 600. This has to precede placing the content, whose origin
            // depends on the offset.
            double overflow = std::max(0.0, vertical ? cs.height - r.height : cs.width - r.width);
            e.scrollMax = overflow;
            e.scrollOffset = std::clamp(e.scrollOffset, 0.0, overflow);
            if (vertical)
                place(content, {r.x + (r.width - cs.width) / 2, r.y - e.scrollOffset, cs.width, cs.height});
            else
                place(content, {r.x - e.scrollOffset, r.y + (r.height - cs.height) / 2, cs.width, cs.height});
            break;
        }
        case NodeKind::padding: {
            EdgeInsets in = e.payload<PaddingNode>().insets;
            place(*e.child(), {r.x + in.leading, r.y + in.top, std::max(0.0, r.width - in.leading - in.trailing),
                               std::max(0.0, r.height - in.top - in.bottom)});
            break;
        }
        case NodeKind::frame: {
            const FrameSpec& s = e.payload<FrameNode>().spec;
            FrameAxis h = horizontalAxis(s), v = verticalAxis(s);
            // The frame's final size now serves as the proposal, and the child is aligned inside
            // it at whatever size it answers.
            Size c = sizeThatFits(*e.child(), {h.childProposal(r.width), v.childProposal(r.height)});
            place(*e.child(), aligned(r, c, s.alignment));
            break;
        }
        case NodeKind::fixedSize: {
            const auto& f = e.payload<FixedSizeNode>();
            Size c = sizeThatFits(*e.child(), {f.horizontal ? std::nullopt : std::optional(r.width),
                                               f.vertical ? std::nullopt : std::optional(r.height)});
            place(*e.child(), aligned(r, c, Alignment::center()));
            break;
        }
        case NodeKind::decoration: {
            const auto& d = e.payload<DecorationNode>();
            // The first child fills the rectangle; the second is offered that same size and
            // aligned over it, so it follows the first and does not enlarge it.
            place(*e.child(0), r);
            Element& deco = *e.child(1);
            place(deco, aligned(r, sizeThatFits(deco, ProposedSize::of(r.size())), d.alignment));
            break;
        }
        default:
            for (auto& c : e.children) place(*c, r);
            break;
    }
}

// Works downwards through the whole tree under e, for changes that can alter every size in it.
void clearLayoutCache(Element& e) {
    forEachElement(e, [](Element& x) {
        x.cache.clear();
        x.needsPlace = true;
    });
}

// Works upwards: the sizes of the ancestors were derived from this one, while siblings and
// children keep their answers.
void invalidateLayout(Element& e) {
    for (Element* x = &e; x; x = x->parent) {
        x->cache.clear();
        x->needsPlace = true;
    }
}

// Keeps the measured sizes, for changes that move things without resizing them, such as a scroll
// offset.
void invalidatePlacement(Element& e) {
    for (Element* x = &e; x; x = x->parent) x->needsPlace = true;
}

void layoutRoot(Element& root, Size windowSize, Resolver& resolver) {
    // Put back at the end, so a layout started within another on the same thread leaves the outer
    // one its resolver.
    Resolver* previous = layoutResolver;
    layoutResolver = &resolver;
    // A scroll to a row moves the offset during placement: place once more (bounded).
    for (int pass = 0; pass < 3; ++pass) {
        layoutAgain = false;
        // The content is offered the whole window and centred in it.
        Size s = sizeThatFits(root, ProposedSize::of(windowSize));
        place(root, aligned({0, 0, windowSize.width, windowSize.height}, s, Alignment::center()));
        if (!layoutAgain) break;
    }
    layoutResolver = previous;
}

}  // namespace ui::detail

namespace ui {
void forgetTextMeasurements() { detail::forgetMeasuredTexts(); }

// With neither width nor limit the text breaks only at its line breaks, so this is the width of
// its longest line.
double textWidth(const std::string& text, const Font& font) {
    return detail::measureText(text, font, std::nullopt, std::nullopt).size.width;
}

double widestWordWidth(const std::string& text, const Font& font) {
    const QString all = detail::qs(text);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, all);
    double widest = 0;
    // The boundaries enclose the gaps as well as the words: "a bb" yields "a", " " and "bb", and
    // the blank piece is dropped after trimming. A text without words gives 0.
    for (qsizetype start = 0, end = words.toNextBoundary(); end != -1; start = end, end = words.toNextBoundary()) {
        const QString word = all.mid(start, end - start).trimmed();
        if (!word.isEmpty()) widest = std::max(widest, textWidth(detail::ss(word), font));
    }
    return widest;
}
}  // namespace ui
