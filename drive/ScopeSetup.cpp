/*
 * Keeps the oscilloscope set-up of a drive: which variable each of four channels records, the raw
 * buffers a capture fills and the traces drawn from them. A drive description supplies the
 * selectable variables, channel names pick from them by title, and AssignChannels packs the
 * channels in use into slots. Slots index the buffers while channels index the traces, with
 * slotTable and slotOfChannel_ translating between the two. Names therefore come first, then
 * AssignChannels, then SetSampleCount, which sizes the buffers by those slots. Samples reach the
 * traces through ConvertSamples, or already converted through TakeCapture.
 */
#include "drive/ScopeSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

namespace drive {

// Comma-separated pairs of a step in seconds and its label, in a 1-2-5 sequence from 1 µs to 100
// s. The count attribute matches the 25 pairs, so adding or removing a pair means changing it too.
const char* const kTimeScaleXml =
    "<Scale count=\"25\">0.000001,1 &#181; ,0.000002,2 &#181; ,0.000005,5 &#181; ,0.00001,10 &#181; ,"
    "0.00002,20 &#181; ,0.00005,50 &#181; ,0.0001,100 &#181; ,0.0002,200 &#181; ,0.0005,500 &#181; ,"
    "0.001,1 m,0.002,2 m,0.005,5 m,0.01,10 m,0.02,20 m,0.05,50 m,0.1,100 m,0.2,200 m,0.5,500 m,"
    "1,1 ,2,2 ,5,5 ,10,10 ,20,20 ,50,50 ,100,100 ,</Scale>";

// Same pair format, 37 entries. Up to 500000 the steps follow 1-2-5; from 1000000 on they go by
// tens.
const char* const kValueScaleXml =
    "<Scale count=\"37\">0.00001,10 u,0.00002,20 u,0.00005,50 u,0.0001,100 u,0.0002,200 u,"
    "0.0005,500 u,0.001,1 m,0.002,2 m,0.005,5 m,0.01,10 m,0.02,20 m,0.05,50 m,0.1,100 m,"
    "0.2,200 m,0.5,500 m,1,1 ,2,2 ,5,5 ,10,10 ,20,20 ,50,50 ,100,100 ,200,200 ,500,500 ,"
    "1000,1 k,2000,2 k,5000,5 k,10000,10 k,20000,20 k,50000,50 k,100000,100 k,200000,200 k,"
    "500000,500 k,1000000,1 M,10000000,10 M,100000000,100 M,1000000000,1 G,</Scale>";

namespace {

constexpr double kTorqueDivisor = 7071.07;
constexpr uint32_t kReversedPolarity = 192;
constexpr size_t kBlockLow = 2853, kBlockHigh = 2923, kBlockWhole = 2924;

// LoadXmlText returns 0 on success; a text that fails to load leaves the scale as it was.
void ReadScale(const char* xml, CGraphScale& scale) {
    foundation::CXmlDocument doc;
    if (doc.LoadXmlText(xml) == 0) scale.ReadXml(doc.Root());
}

bool Usable(double factor) {
    return std::isfinite(factor) && factor != 0.0;
}

}  // namespace

// Starts from the variable's own factor and scales it by the one drive input its unit key selects;
// a key outside these four leaves it as it is. With a variable factor of 0.5 and a velocity factor
// of 4, a velocity sample is multiplied by 2.
std::optional<double> DisplayFactor(const ComboChannelsTypes& v, const CScopeDisplayInputs& in) {
    double factor = v.factor;
    if (v.unitKey == "VelocityUnits") {
        factor *= in.velocityFactor;
    } else if (v.unitKey == "AccelerationUnits") {
        factor *= in.accelerationFactor;
    } else if (v.unitKey == "PositionUnits") {
        factor *= in.positionFactor;
    } else if (v.unitKey == "TorqueUnits") {
        // A drive without rated current would divide by zero: its torque has no display value.
        if (!Usable(in.ratedCurrent)) return std::nullopt;
        // A rated current of 14142.14 gives a divisor of 2 and so halves the factor.
        factor /= in.ratedCurrent / kTorqueDivisor;
    }
    // The whole polarity word must equal 192 for the sign to flip; 193 leaves it alone.
    if (v.polarity == 1 && in.polarity == kReversedPolarity) factor *= -1.0;
    // The velocity, acceleration and position inputs are not checked before this point, so a zero,
    // infinite or NaN one is caught here.
    if (!Usable(factor)) return std::nullopt;
    return factor;
}

double RawSampleValue(const ComboChannelsTypes& v, uint32_t raw) {
    if (v.isFloat) {
        float f = 0.0f;
        // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0, where a
        // cast would give 1065353216.0.
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }
    return static_cast<int32_t>(raw);
}

// In samples the raised range is 714 to 730: 713 gives 2852 bytes and stays, 720 gives 2880 and
// becomes 2924, 731 gives 2924 by itself. A buffer can thus be longer than n x 4, so a sample
// count must not be derived from its size.
size_t RawBufferBytes(size_t samples) {
    const size_t bytes = samples * 4;
    return bytes >= kBlockLow && bytes <= kBlockHigh ? kBlockWhole : bytes;
}

// Channel traces start without a scale of their own from here; SetChannelUnit reads it once the
// unit is known.
osc_vars::osc_vars() : timeTrace_(std::make_unique<CGraphTrace>(-1, std::make_unique<CGraphValuesLinear>())) {
    ReadScale(kTimeScaleXml, timeTrace_->scale);
    for (int c = 0; c < kChannels; ++c)
        channelTraces_[static_cast<size_t>(c)] =
            std::make_unique<CGraphTrace>(-1, std::make_unique<CGraphValuesList>());
}

osc_vars::~osc_vars() = default;

// Replacing the values drops the evenly spaced ones and invalidates references to them, so callers
// should fetch the list anew rather than keep it across a picture load.
CGraphValuesList& osc_vars::ChannelValues(int channel) {
    CGraphTrace& trace = ChannelTrace(channel);
    // A loaded picture may hold evenly spaced values; a capture writes one by one.
    if (auto* list = dynamic_cast<CGraphValuesList*>(&trace.Values())) return *list;
    trace.SetValues(std::make_unique<CGraphValuesList>());
    return static_cast<CGraphValuesList&>(trace.Values());
}

// The range check is needed because ChannelTrace clamps its index: without it, channel 7 would
// overwrite the unit of channel 3.
void osc_vars::SetChannelUnit(int channel, const std::string& unit) {
    if (channel < 0 || channel >= kChannels) return;
    CGraphTrace& trace = ChannelTrace(channel);
    trace.unit = unit;
    ReadScale(kValueScaleXml, trace.scale);
}

// Channel names, variables, trigger channel and trigger mode survive. With usedSlots at 0,
// SetSampleCount allocates no buffer until AssignChannels has run again.
void osc_vars::Clear() {
    samplingTime = 30;
    samplingMultiplier = 1;
    triggerSetting = 0;
    triggerSetting2 = 0;
    triggerLevel = 0.0;
    singleShot = 0;
    repeatCounter = 0;
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    for (auto& b : buffers_) std::vector<uint8_t>().swap(b);
    for (int c = 0; c < kChannels; ++c) ChannelTrace(c).Values().Empty();
    samplesPerChannel = 0;
    usedSlots = 0;
    timeTrace_->Values().Empty();
}

void osc_vars::FreeBuffers() {
    for (auto& b : buffers_) std::vector<uint8_t>().swap(b);
    samplesPerChannel = 0;
}

// An unchanged count returns at once and touches neither buffers nor traces. AssignChannels and
// FreeBuffers set the count to 0, so the next non-zero request allocates again.
bool osc_vars::SetSampleCount(int32_t n) {
    if (n == samplesPerChannel) return true;
    FreeBuffers();
    if (n < 0) return false;
    const size_t bytes = RawBufferBytes(static_cast<size_t>(n));
    size_t taken = 0;
    const int slots = std::clamp(usedSlots, 0, kChannels);
    for (int i = 0; i < slots; ++i) {
        const int32_t channel = slotTable[static_cast<size_t>(i)];
        try {
            // taken grows only after this check has passed, so the subtraction cannot wrap. With a
            // limit of 10000 and 1000 samples, two slots take 4000 bytes each and the third finds
            // 2000 left and fails.
            if (bufferLimit_ - taken < bytes) throw std::bad_alloc();
            buffers_[static_cast<size_t>(i)].assign(bytes, 0);
            taken += bytes;
            // The trace gets n values, not the padded buffer's length: 720 samples use a 2924-byte
            // buffer but 720 trace values. A failure to grow it lands in the same handler.
            if (channel >= 0 && channel < kChannels && !channelNames[static_cast<size_t>(channel)].empty())
                ChannelValues(channel).values.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            // Half a set of buffers is worse than none: the capture must not run on it.
            FreeBuffers();
            return false;
        }
    }
    // Set only after every slot has its buffer, so a non-zero count is not left behind by a failed
    // allocation.
    samplesPerChannel = n;
    // A channel without a slot records nothing: no values of another capture stay with it. Nor does
    // a trigger channel without a variable: its slot is kept, but it has nothing to show.
    for (int c = 0; c < kChannels; ++c)
        if (const int32_t slot = ChannelSlot(c);
            slot < 0 || slot >= slots || channelNames[static_cast<size_t>(c)].empty())
            ChannelValues(c).Empty();
    return true;
}

// With check set, a title missing from variables clears the channel. The title already held
// returns early, before that check. The slots are not renumbered here: AssignChannels has to
// follow.
void osc_vars::SetChannelVariable(int channel, const std::string& title, bool check) {
    if (channel < 0 || channel >= kChannels) return;
    std::string& held = channelNames[static_cast<size_t>(channel)];
    if (title == held) return;
    std::string name = title;
    if (check && FindVariable(name) < 0) name.clear();
    held = name;
    ChannelTrace(channel).name = name;
}

// The trigger channel takes slot 0 even without a variable; the other named channels follow in
// channel order. With trigger channel 2 and names on channels 0, 2 and 3, slotTable becomes {2, 0,
// 3, -1}, slotOfChannel_ {1, -1, 0, 2}, and 3 is returned.
int32_t osc_vars::AssignChannels() {
    // Buffers are indexed by slot, so after renumbering an old one could pass for another
    // channel's data.
    for (auto& b : buffers_) std::vector<uint8_t>().swap(b);
    samplesPerChannel = 0;
    usedSlots = 0;
    slotTable.fill(-1);
    slotOfChannel_.fill(-1);
    if (triggerChannel >= 0 && triggerChannel < kChannels) {
        slotTable[0] = triggerChannel;
        slotOfChannel_[static_cast<size_t>(triggerChannel)] = 0;
        usedSlots = 1;
    }
    for (int c = 0; c < kChannels; ++c) {
        if (c == triggerChannel) continue;
        if (channelNames[static_cast<size_t>(c)].empty()) continue;
        slotTable[static_cast<size_t>(usedSlots)] = c;
        slotOfChannel_[static_cast<size_t>(c)] = usedSlots;
        ++usedSlots;
    }
    // A channel trace is known by its slot: the files written from it say which buffer it came from.
    for (int c = 0; c < kChannels; ++c) ChannelTrace(c).id = slotOfChannel_[static_cast<size_t>(c)];
    return usedSlots;
}

// An exact, case-sensitive match; of two variables with the same title the first wins.
int32_t osc_vars::FindVariable(const std::string& title) const {
    for (size_t i = 0; i < variables.size(); ++i)
        if (variables[i].title == title) return static_cast<int32_t>(i);
    return -1;
}

// Goes from slot to channel to title to variable. The pointer refers into variables, so it is
// invalid once LoadDescription refills that vector; CaptureOrder copies the variable for this
// reason.
const ComboChannelsTypes* osc_vars::GetChannelVariable(int slot) const {
    if (slot < 0 || slot >= kChannels) return nullptr;
    const int32_t channel = slotTable[static_cast<size_t>(slot)];
    if (channel < 0 || channel >= kChannels) return nullptr;
    const int32_t index = FindVariable(channelNames[static_cast<size_t>(channel)]);
    return index < 0 ? nullptr : &variables[static_cast<size_t>(index)];
}

void osc_vars::UpdateTimeAxis() {
    if (!dynamic_cast<CGraphValuesLinear*>(&timeTrace_->Values()))
        timeTrace_->SetValues(std::make_unique<CGraphValuesLinear>());
    auto& axis = static_cast<CGraphValuesLinear&>(timeTrace_->Values());
    axis.count = samplesPerChannel > 0 ? static_cast<size_t>(samplesPerChannel) : 0;
    axis.first = 0.0;
    // Microseconds to seconds: 30 x 1 gives a step of 0.00003. The cast comes first so that the
    // product is formed in double and cannot overflow 32 bits.
    axis.step = static_cast<double>(samplingTime) * samplingMultiplier / 1000000.0;
}

// The pointer lasts until the buffers are released or resized, which AssignChannels, Clear,
// FreeBuffers and a changed sample count do.
uint8_t* osc_vars::SlotBuffer(int slot) {
    if (slot < 0 || slot >= kChannels) return nullptr;
    auto& b = buffers_[static_cast<size_t>(slot)];
    return b.empty() ? nullptr : b.data();
}

size_t osc_vars::SlotBufferBytes(int slot) const {
    return slot < 0 || slot >= kChannels ? 0 : buffers_[static_cast<size_t>(slot)].size();
}

// raw must hold at least n x 4 bytes. Copying word by word lets it start at any alignment; the
// bytes are taken in the host's order.
void ConvertRawSamples(const ComboChannelsTypes& variable, const uint8_t* raw, size_t n, double factor,
                       std::vector<double>& out) {
    if (out.size() < n) out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, raw + i * 4, 4);
        out[i] = RawSampleValue(variable, word) * factor;
    }
}

bool osc_vars::ConvertSamples(int slot, const uint8_t* raw, size_t n, double factor) {
    const ComboChannelsTypes* v = GetChannelVariable(slot);
    if (!v) return false;
    ConvertRawSamples(*v, raw, n, factor, ChannelValues(slotTable[static_cast<size_t>(slot)]).values);
    return true;
}

// The result owns copies of the variables and error texts, so later edits to the set-up do not
// reach it. The gate stays empty for the caller to fill.
CCaptureOrder osc_vars::CaptureOrder() const {
    CCaptureOrder order;
    order.slots = std::clamp(usedSlots, 0, kChannels);
    for (int slot = 0; slot < order.slots; ++slot)
        if (const ComboChannelsTypes* v = GetChannelVariable(slot))
            order.variables[static_cast<size_t>(slot)] = *v;
    order.triggerMode = triggerMode;
    order.errorTexts = errorTexts;
    order.single = singleShot != 0;
    order.repeat = RepeatPolicy();
    return order;
}

// Slots are mapped through the present slotTable, so it must still be the one the capture was
// ordered with.
void osc_vars::TakeCapture(CFinishedCapture&& capture) {
    samplingTime = capture.samplingTime;
    samplesPerChannel = capture.samples;
    usedSlots = capture.slots;
    driveSilent = capture.driveSilent;
    if (capture.firstFailureHeld) {
        repeatHold = 1;
        repeatKeep = 0;
        repeatCounter = 1;
    }
    for (int slot = 0; slot < std::clamp(capture.slots, 0, kChannels); ++slot) {
        const auto s = static_cast<size_t>(slot);
        slotValid[s] = capture.valid[s];
        const int32_t channel = slotTable[s];
        if (channel < 0 || channel >= kChannels) continue;
        if (std::optional<std::vector<double>>& taken = capture.values[s]) {
            // A longer trace keeps its tail, as a capture converted in place would leave it.
            std::vector<double>& values = ChannelValues(channel).values;
            if (values.size() <= taken->size())
                values.swap(*taken);
            else
                std::copy(taken->begin(), taken->end(), values.begin());
        }
        // Comes after the values are taken, so a discarded slot ends up empty and valid whatever
        // valid said.
        if (capture.discarded[s]) {
            slotValid[s] = 1;
            ChannelValues(channel).Empty();
        }
    }
}

// The order of the elements becomes the index order of variables. When "Oscilloscope" exists the
// older section is not consulted, even if the newer one is empty.
void osc_vars::LoadDescription(const foundation::CXmlNode* data) {
    variables.clear();
    errorTexts.clear();
    if (!data) return;
    auto children = [](const foundation::CXmlNode* parent, const char* name, auto&& each) {
        if (!parent) return;
        for (const foundation::CXmlNode* child : parent->Children())
            if (child->Name() == name) each(*child);
    };
    if (const foundation::CXmlNode* section = data->FindNode("Oscilloscope")) {
        children(section->FindNode("Channels"), "Channel",
                 [this](const foundation::CXmlNode& node) { variables.emplace_back().ReadLowerXml(node); });
        children(section->FindNode("Errors"), "Error", [this](const foundation::CXmlNode& node) {
            const int code = node.GetAttributeInt("value", 0);
            std::string text = node.GetAttribute("descr", "");
            // The code is printed unsigned: -1 without a description reads "error 4294967295".
            if (text.empty()) text = "error " + std::to_string(static_cast<uint32_t>(code));
            errorTexts[code] = text;
        });
        return;
    }
    const foundation::CXmlNode* old = data->FindNode("OSCILLOSCOPE");
    if (!old) return;
    children(old, "CHANNEL",
             [this](const foundation::CXmlNode& node) { variables.emplace_back().ReadXml(node); });
    // The older descriptions carry no error texts: every such drive knows these.
    static const char* const kOldErrors[] = {"No error",
                                             "Invalid buffer size",
                                             "Invalid channels number",
                                             "Invalid mode",
                                             "Channel 1 does not exist",
                                             "Channel 2 does not exist",
                                             "Channel 3 does not exist",
                                             "Channel 4 does not exist",
                                             "Oscilloscope locked",
                                             "No buffer available"};
    // The position in the table is the error code, so entries must not be reordered: code 8 is
    // "Oscilloscope locked".
    for (int code = 0; code < static_cast<int>(std::size(kOldErrors)); ++code)
        errorTexts[code] = kOldErrors[code];
}

}  // namespace drive
