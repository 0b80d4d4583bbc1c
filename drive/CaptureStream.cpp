#include "drive/CaptureStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "drive/CaptureFile.h"
#include "drive/ScopeFile.h"
#include "foundation/TextCodec.h"
#include "foundation/TextFileReader.h"
#include "foundation/XmlText.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace drive {

namespace {

// Bytes read at a time; a token longer than what is held reads more in one go, so that it is not
// scanned again and again.
constexpr size_t kChunk = size_t{1} << 20;
// Within the points, fewer bytes than this left in hand are topped up first: a point then seldom
// straddles the end of what is held.
constexpr ptrdiff_t kPointRoom = 256;
// Nesting the pass follows; deeper files go to the document.
constexpr size_t kDeepest = 64;

// The XML reader's white space and the bytes that end its names.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
inline bool EndsTagName(char c) {
    return IsSpace(c) || c == '/' || c == '>';
}
inline bool EndsAttributeName(char c) {
    return EndsTagName(c) || c == '=';
}
// What the pass takes in the names of the points and their attributes. A point's name takes no
// "-": no point ends as a comment does ("</P-->").
inline bool IsElementNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':';
}
inline bool IsNameChar(char c) {
    return IsElementNameChar(c) || c == '-';
}

inline const char* SkipSpace(const char* p, const char* e) {
    while (p < e && IsSpace(*p)) ++p;
    return p;
}

inline const char* Find(const char* p, const char* e, char c) {
    if (p >= e) return nullptr;
    return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(e - p)));
}

inline const char* FindText(const char* p, const char* e, std::string_view what) {
    while (p < e) {
        const char* hit = Find(p, e, what[0]);
        if (!hit || static_cast<size_t>(e - hit) < what.size()) return nullptr;
        if (std::memcmp(hit, what.data(), what.size()) == 0) return hit;
        p = hit + 1;
    }
    return nullptr;
}

// A sample in plain decimal, the common case; false sends the text to the full rules.
inline bool PlainDecimal(const char* p, const char* e, uint32_t* value) {
    const bool negative = p < e && *p == '-';
    if (negative) ++p;
    if (p == e || e - p > 10) return false;
    uint64_t n = 0;
    for (; p < e; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) return false;
        n = n * 10 + digit;
    }
    if (negative) {
        if (n > uint64_t{1} << 31) return false;
        *value = static_cast<uint32_t>(0 - n);
    } else {
        if (n > UINT32_MAX) return false;
        *value = static_cast<uint32_t>(n);
    }
    return true;
}

struct ChannelKind {
    std::string_view element;
    std::string_view point;
    std::string_view value;
    std::string_view prefix;  // of a point as files write it, up to its value
};
constexpr ChannelKind kUpper = {"CHANNEL", "POINT", "Value", "<POINT Value=\""};
constexpr ChannelKind kLower = {"Channel", "P", "y", "<P y=\""};

class StreamPass {
  public:
    explicit StreamPass(CCaptureStream& out) : out_(out) {}
    CCaptureStream::Result Run(const std::filesystem::path& file);

  private:
    enum class Step { kDone, kMore, kWhole };
    enum class Encoding { kPlain, kUtf8Mark, kUtf16Le, kUtf16Be };

    bool Open(const std::filesystem::path& file);
    // Appends more text to what is held, keeping it from keep on; false when the file has no
    // more (or cannot be read: failed_).
    bool Refill(size_t keep);
    bool ReadMore(size_t wanted);

    Step Markup(const char* lt, const char* e, const char** next) const;
    Step StartTag(const char* lt, const char* e, std::string_view* name, bool* empty,
                  const char** next) const;
    Step Document();
    Step Content();
    Step Points();
    Step Point(const char* lt, const char* e, const char** next);
    // One more point of the channel: its sample, or none readable.
    void Record(bool ok, uint32_t word) {
        CStreamedChannel& channel = *channel_;
        const size_t index = channel.count++;
        // Past the most points a capture may hold, or past a bad one, nothing more is kept.
        if (index >= kMaxCapturePoints || channel.firstBad != SIZE_MAX) return;
        if (ok) {
            channel.samples.push_back(word);
        } else {
            channel.firstBad = index;
        }
    }
    bool Finish();

    CCaptureStream& out_;
    platform::File in_;
    uint64_t left_ = 0;  // bytes of the file not read yet
    bool failed_ = false;
    Encoding encoding_ = Encoding::kPlain;
    std::string raw_;  // UTF-16 bytes not decoded yet

    std::string text_;  // decoded text in hand
    size_t pos_ = 0;    // next byte of text_ to read
    size_t token_ = 0;  // where the token being read began
    // Bytes of text_ from here up to the reading position still go to the skeleton (all but the
    // content of a channel element).
    size_t copyFrom_ = 0;
    bool copying_ = true;

    std::vector<std::string> open_;  // names of the open elements, the root first
    bool rootDone_ = false;
    size_t rootEnd_ = 0;  // skeleton bytes up to the end of the root
    // The channel element being read.
    const ChannelKind* kind_ = nullptr;
    CStreamedChannel* channel_ = nullptr;
};

bool StreamPass::Open(const std::filesystem::path& file) {
    if (in_.Open(file, platform::FileAccess::kRead) != 0) return false;
    const int64_t size = in_.Size();
    if (size < 0) return false;
    left_ = static_cast<uint64_t>(size);
    if (!ReadMore(kChunk)) return !failed_;
    const std::string_view start = text_;
    if (start.starts_with("\xEF\xBB\xBF")) {
        encoding_ = Encoding::kUtf8Mark;
        text_.erase(0, 3);
    } else if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        encoding_ = start[0] == '\xFF' ? Encoding::kUtf16Le : Encoding::kUtf16Be;
        raw_.assign(text_, 2);
        text_.clear();
        if (!ReadMore(0)) return !failed_;
    }
    return true;
}

bool StreamPass::ReadMore(size_t wanted) {
    if (encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be) {
        // Whole code units only, and a high surrogate waits for its partner.
        const size_t before = text_.size();
        while (text_.size() == before) {
            const size_t had = raw_.size();
            const size_t step = static_cast<size_t>(std::min<uint64_t>(std::max(kChunk, wanted), left_));
            if (step > 0) {
                raw_.resize(had + step);
                const int64_t got = in_.ReadAll(raw_.data() + had, step);
                if (got < 0) {
                    failed_ = true;
                    return false;
                }
                raw_.resize(had + static_cast<size_t>(got));
                left_ = static_cast<size_t>(got) < step ? 0 : left_ - step;
            }
            const bool last = left_ == 0;
            size_t units = raw_.size() / 2;
            if (!last && units > 0) {
                const size_t at = 2 * (units - 1);
                const unsigned unit =
                    encoding_ == Encoding::kUtf16Le
                        ? static_cast<unsigned char>(raw_[at]) | static_cast<unsigned char>(raw_[at + 1]) << 8
                        : static_cast<unsigned char>(raw_[at]) << 8 |
                              static_cast<unsigned char>(raw_[at + 1]);
                if (unit >= 0xD800 && unit <= 0xDBFF) --units;
            }
            const std::string_view bytes(raw_.data(), 2 * units);
            text_ += encoding_ == Encoding::kUtf16Le ? platform::Utf16LeBytesToUtf8(bytes)
                                                     : platform::Utf16BeBytesToUtf8(bytes);
            raw_.erase(0, last ? raw_.size() : 2 * units);
            if (last) break;
        }
        return text_.size() > before;
    }
    const size_t step = static_cast<size_t>(std::min<uint64_t>(std::max(kChunk, wanted), left_));
    if (step == 0) return false;
    const size_t had = text_.size();
    text_.resize(had + step);
    const int64_t got = in_.ReadAll(text_.data() + had, step);
    if (got < 0) {
        failed_ = true;
        return false;
    }
    text_.resize(had + static_cast<size_t>(got));
    left_ = static_cast<size_t>(got) < step ? 0 : left_ - step;
    return got > 0;
}

bool StreamPass::Refill(size_t keep) {
    if (copying_) {
        out_.skeleton.append(text_, copyFrom_, keep - copyFrom_);
        copyFrom_ = 0;
    }
    text_.erase(0, keep);
    pos_ -= keep;
    token_ -= keep;
    // A token longer than a chunk reads as much again as it holds.
    return ReadMore(text_.size());
}

// Comments, CDATA sections, processing instructions and declarations, found as the XML reader
// finds their ends; lt is at the "<".
StreamPass::Step StreamPass::Markup(const char* lt, const char* e, const char** next) const {
    const char* p = lt + 1;
    if (*p == '?') {
        const char* close = FindText(p + 1, e, "?>");
        if (!close) return Step::kMore;
        *next = close + 2;
        return Step::kDone;
    }
    if (e - p < 8) return Step::kMore;
    if (std::memcmp(p, "![CDATA[", 8) == 0) {
        const char* close = FindText(p + 8, e, "]]>");
        if (!close) return Step::kMore;
        *next = close + 3;
        return Step::kDone;
    }
    if (std::memcmp(p, "!--", 3) == 0) {
        const char* close = FindText(p + 3, e, "-->");
        if (!close) return Step::kMore;
        *next = close + 3;
        return Step::kDone;
    }
    // Declarations belong before the root.
    if (!open_.empty()) return Step::kWhole;
    const char* close = Find(p, e, '>');
    if (!close) return Step::kMore;
    *next = close + 1;
    return Step::kDone;
}

// An element's start tag; lt is at the "<". Attribute values are taken as the XML reader takes
// them; the pass only asks for a quote right after the "=" and its blanks, and "/>" together.
StreamPass::Step StreamPass::StartTag(const char* lt, const char* e, std::string_view* name, bool* empty,
                                      const char** next) const {
    const char* p = lt + 1;
    while (p < e && !EndsTagName(*p)) ++p;
    if (p == e) return Step::kMore;
    if (p == lt + 1) return Step::kWhole;
    *name = std::string_view(lt + 1, static_cast<size_t>(p - (lt + 1)));
    for (;;) {
        p = SkipSpace(p, e);
        if (p == e) return Step::kMore;
        if (*p == '/') {
            if (p + 1 == e) return Step::kMore;
            if (p[1] != '>') return Step::kWhole;
            *empty = true;
            *next = p + 2;
            return Step::kDone;
        }
        if (*p == '>') {
            *empty = false;
            *next = p + 1;
            return Step::kDone;
        }
        const char* attribute = p;
        while (p < e && !EndsAttributeName(*p)) ++p;
        if (p == e) return Step::kMore;
        if (p == attribute) return Step::kWhole;
        p = SkipSpace(p, e);
        if (p == e) return Step::kMore;
        if (*p != '=') return Step::kWhole;
        p = SkipSpace(p + 1, e);
        if (p == e) return Step::kMore;
        if (*p != '"' && *p != '\'') return Step::kWhole;
        const char* close = Find(p + 1, e, *p);
        if (!close) return Step::kMore;
        p = close + 1;
    }
}

// Before the root: markup, then the root's start tag.
StreamPass::Step StreamPass::Document() {
    const char* const base = text_.data();
    const char* const e = base + text_.size();
    const char* lt = Find(base + pos_, e, '<');
    if (!lt) {
        pos_ = text_.size();
        token_ = pos_;
        return Step::kMore;
    }
    token_ = static_cast<size_t>(lt - base);
    if (lt + 1 == e) return Step::kMore;
    if (IsSpace(lt[1]) || lt[1] == '/') return Step::kWhole;
    const char* next = nullptr;
    if (lt[1] == '!' || lt[1] == '?') {
        const Step step = Markup(lt, e, &next);
        if (step == Step::kDone) pos_ = static_cast<size_t>(next - base);
        return step;
    }
    std::string_view name;
    bool empty = false;
    const Step step = StartTag(lt, e, &name, &empty, &next);
    if (step != Step::kDone) return step;
    pos_ = static_cast<size_t>(next - base);
    if (empty) {
        rootDone_ = true;
    } else {
        open_.emplace_back(name);
    }
    return Step::kDone;
}

// Inside an open element other than a channel element: text, markup, end tag or a child.
StreamPass::Step StreamPass::Content() {
    const char* const base = text_.data();
    const char* const e = base + text_.size();
    const char* lt = Find(base + pos_, e, '<');
    if (!lt) {
        // Text needs no second look.
        pos_ = text_.size();
        token_ = pos_;
        return Step::kMore;
    }
    token_ = static_cast<size_t>(lt - base);
    if (lt + 1 == e) return Step::kMore;
    const char* next = nullptr;
    if (lt[1] == '/') {
        const std::string& name = open_.back();
        if (static_cast<size_t>(e - lt) < name.size() + 3) return Step::kMore;
        if (std::memcmp(lt + 2, name.data(), name.size()) != 0 || lt[2 + name.size()] != '>')
            return Step::kWhole;
        pos_ = token_ + name.size() + 3;
        open_.pop_back();
        if (open_.empty()) rootDone_ = true;
        return Step::kDone;
    }
    if (IsSpace(lt[1])) return Step::kWhole;
    if (lt[1] == '!' || lt[1] == '?') {
        const Step step = Markup(lt, e, &next);
        if (step == Step::kDone) pos_ = static_cast<size_t>(next - base);
        return step;
    }
    std::string_view name;
    bool empty = false;
    const Step step = StartTag(lt, e, &name, &empty, &next);
    if (step != Step::kDone) return step;
    pos_ = static_cast<size_t>(next - base);
    const ChannelKind* kind = nullptr;
    if (open_.size() == 1) {
        if (name == kUpper.element) kind = &kUpper;
        if (name == kLower.element) kind = &kLower;
    }
    if (kind) {
        std::vector<CStreamedChannel>& list = kind == &kUpper ? out_.upper : out_.lower;
        // Channels of a capture mostly hold as many points as the one before.
        const size_t expected = list.empty() ? 0 : list.back().count;
        list.emplace_back();
        list.back().samples.reserve(std::min(expected, kMaxCapturePoints));
        if (empty) return Step::kDone;
        kind_ = kind;
        channel_ = &list.back();
        // The points stay out of the skeleton.
        out_.skeleton.append(text_, copyFrom_, pos_ - copyFrom_);
        copying_ = false;
    }
    if (empty) return Step::kDone;
    if (open_.size() >= kDeepest) return Step::kWhole;
    open_.emplace_back(name);
    return Step::kDone;
}

// One point element (or another empty element) among the points; lt is at the "<".
StreamPass::Step StreamPass::Point(const char* lt, const char* e, const char** next) {
    const char* p = lt + 1;
    while (p < e && IsElementNameChar(*p)) ++p;
    if (p == e) return Step::kMore;
    if (p == lt + 1 || !EndsTagName(*p)) return Step::kWhole;
    const std::string_view name(lt + 1, static_cast<size_t>(p - (lt + 1)));
    const char* value = nullptr;
    const char* valueEnd = nullptr;
    for (;;) {
        p = SkipSpace(p, e);
        if (p == e) return Step::kMore;
        if (*p == '/') {
            if (p + 1 == e) return Step::kMore;
            if (p[1] != '>') return Step::kWhole;
            p += 2;
            break;
        }
        if (*p == '>') {
            // "<P y="1"></P>" is the same point; anything inside is not for the pass.
            ++p;
            if (static_cast<size_t>(e - p) < name.size() + 3) return Step::kMore;
            if (p[0] != '<' || p[1] != '/' || std::memcmp(p + 2, name.data(), name.size()) != 0 ||
                p[2 + name.size()] != '>')
                return Step::kWhole;
            p += name.size() + 3;
            break;
        }
        const char* attribute = p;
        while (p < e && IsNameChar(*p)) ++p;
        if (p == e) return Step::kMore;
        if (p == attribute || !EndsAttributeName(*p)) return Step::kWhole;
        const std::string_view attributeName(attribute, static_cast<size_t>(p - attribute));
        p = SkipSpace(p, e);
        if (p == e) return Step::kMore;
        if (*p != '=') return Step::kWhole;
        p = SkipSpace(p + 1, e);
        if (p == e) return Step::kMore;
        if (*p != '"' && *p != '\'') return Step::kWhole;
        const char* open = p + 1;
        const char* close = Find(open, e, *p);
        if (!close) return Step::kMore;
        // Plain printable ASCII (and blanks) only: other bytes would need the file's encoding.
        for (const char* c = open; c < close; ++c) {
            const unsigned char byte = static_cast<unsigned char>(*c);
            if ((byte < 0x20 && !IsSpace(*c)) || byte >= 0x7F || byte == '<' || byte == '>')
                return Step::kWhole;
        }
        if (!value && attributeName == kind_->value) {
            value = open;
            valueEnd = close;
        }
        p = close + 1;
    }
    *next = p;
    if (name != kind_->point) return Step::kDone;
    uint32_t word = 0;
    bool ok = value != nullptr;
    if (ok && !PlainDecimal(value, valueEnd, &word)) {
        std::string_view text(value, static_cast<size_t>(valueEnd - value));
        std::string unescaped;
        if (text.find('&') != std::string_view::npos) {
            unescaped.assign(text);
            foundation::UnescapeXmlText(unescaped);
            text = unescaped;
        }
        ok = ParseCaptureSample(text, &word);
    }
    Record(ok, word);
    return Step::kDone;
}

// The points of a channel element, up to its end tag.
StreamPass::Step StreamPass::Points() {
    const char* const base = text_.data();
    const char* const e = base + text_.size();
    const char* p = base + pos_;
    for (;;) {
        p = SkipSpace(p, e);
        pos_ = static_cast<size_t>(p - base);
        token_ = pos_;
        if (e - p < kPointRoom && left_ > 0) return Step::kMore;
        if (p == e) return Step::kMore;
        if (*p != '<') return Step::kWhole;
        if (p + 1 == e) return Step::kMore;
        if (p[1] == '/') {
            const std::string& name = open_.back();
            if (static_cast<size_t>(e - p) < name.size() + 3) return Step::kMore;
            if (std::memcmp(p + 2, name.data(), name.size()) != 0 || p[2 + name.size()] != '>')
                return Step::kWhole;
            // The end tag goes to the skeleton again.
            copyFrom_ = pos_;
            copying_ = true;
            pos_ += name.size() + 3;
            open_.pop_back();
            kind_ = nullptr;
            channel_ = nullptr;
            return Step::kDone;
        }
        // The point as every file writes it, "<P y="-123"/>", without a second look.
        const std::string_view prefix = kind_->prefix;
        if (static_cast<size_t>(e - p) > prefix.size() + 14 &&
            std::memcmp(p, prefix.data(), prefix.size()) == 0) {
            const char* value = p + prefix.size();
            const char* q = value + (*value == '-');
            const char* const digits = q;
            while (q - digits < 10 && static_cast<unsigned char>(*q) - unsigned{'0'} <= 9) ++q;
            uint32_t word = 0;
            if (q > digits && q[0] == '"' && q[1] == '/' && q[2] == '>' && PlainDecimal(value, q, &word)) {
                Record(true, word);
                p = q + 3;
                continue;
            }
        }
        const char* next = nullptr;
        const Step step = Point(p, e, &next);
        if (step != Step::kDone) return step;
        p = next;
    }
}

// After the root: the rest of the file goes to the skeleton as it is; then the skeleton is
// decoded as the whole file would have been. False when that cannot be done here.
bool StreamPass::Finish() {
    out_.skeleton.append(text_, copyFrom_, pos_ - copyFrom_);
    rootEnd_ = out_.skeleton.size();
    out_.skeleton.append(text_, pos_);
    text_.clear();
    copyFrom_ = pos_ = token_ = 0;
    while (ReadMore(kChunk)) {
        out_.skeleton += text_;
        text_.clear();
    }
    if (failed_) return false;
    // The XML reader stops at the first NUL: a file with one inside is its business.
    if (std::memchr(out_.skeleton.data(), 0, rootEnd_)) return false;
    // The points are plain ASCII: the file is well-formed UTF-8 exactly when its skeleton is.
    if ((encoding_ == Encoding::kPlain || encoding_ == Encoding::kUtf8Mark) &&
        !foundation::textcodec::IsWellFormedUtf8(out_.skeleton)) {
        if (encoding_ == Encoding::kPlain) {
            out_.skeleton = platform::Cp1252ToUtf8(out_.skeleton);
        } else {
            std::string decoded;
            foundation::textcodec::FileUtf8ToText(out_.skeleton, decoded, foundation::kCodePageUtf8, nullptr,
                                                  nullptr);
            out_.skeleton = std::move(decoded);
        }
    }
    return true;
}

CCaptureStream::Result StreamPass::Run(const std::filesystem::path& file) {
    using Result = CCaptureStream::Result;
    if (!Open(file)) return Result::kWhole;
    for (;;) {
        Step step;
        if (rootDone_) return Finish() ? Result::kRead : Result::kWhole;
        if (open_.empty()) {
            step = Document();
        } else if (channel_) {
            step = Points();
        } else {
            step = Content();
        }
        if (step == Step::kWhole) return Result::kWhole;
        if (step != Step::kMore) continue;
        if (Refill(token_)) continue;
        if (failed_ || !channel_) return Result::kWhole;
        // The file ends among the points: it cannot end with the end of its root. Unless a NUL
        // came first, where the XML reader stops, or the file ends as a comment does, which the
        // check of the end looks behind.
        if (std::memchr(out_.skeleton.data(), 0, out_.skeleton.size())) return Result::kWhole;
        std::string_view tail = text_;
        while (!tail.empty() && (IsSpace(tail.back()) || tail.back() == '\0')) tail.remove_suffix(1);
        if (tail.ends_with("-->")) return Result::kWhole;
        return Result::kNotXml;
    }
}

}  // namespace

CCaptureStream::Result CCaptureStream::Read(const std::filesystem::path& file) {
    skeleton.clear();
    upper.clear();
    lower.clear();
    try {
        return StreamPass(*this).Run(file);
    } catch (const std::bad_alloc&) {
        skeleton.clear();
        upper.clear();
        lower.clear();
        return Result::kWhole;
    }
}

}  // namespace drive
