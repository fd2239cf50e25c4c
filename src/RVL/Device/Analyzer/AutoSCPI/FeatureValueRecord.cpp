/*
 * Writes and reads an instrument's identity and feature values in a compact binary form, and looks
 * up the features stored for that instrument. The writer and reader must agree field by field: two
 * identity strings, a count, then label, index, type tag and payload for each value. The identity
 * that is read back is also the key for the store lookup.
 */
#include "RVL/Device/Analyzer/AutoSCPI/FeatureValueRecord.h"

#include "RVL/Base/Serialization/Serialize.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"

namespace qel {

void FeatureValueRecord::WriteFeatureValues(std::string& out) const
{
    SerializeString(out, manufacturer, MaxTextLength);
    SerializeString(out, serial, MaxTextLength);
    SerializeValue(out, static_cast<std::int32_t>(values.size()));
    for (const auto& [label, stored] : values)
    {
        SerializeString(out, label, MaxTextLength);
        SerializeValue(out, stored.index);
        const KRTValue& v = stored.value;
        // Alternatives past kUnset are stored as nil. Tags without a case below, such as automatic
        // and unset, carry no payload, so the reader must consume no bytes for them.
        const auto tag = static_cast<std::uint8_t>(v.index() <= KRTValue::kUnset ? v.index() : KRTValue::kNil);
        SerializeValue(out, tag);
        switch (tag)
        {
        case KRTValue::kInteger: SerializeValue(out, v.Integer()); break;
        case KRTValue::kFloat: SerializeValue(out, v.Float()); break;
        // Amplitudes are narrowed to four bytes here and read back as float; changing one side
        // alone would shift everything that follows.
        case KRTValue::kAmplitude: SerializeValue(out, static_cast<float>(v.Amplitude())); break;
        case KRTValue::kFrequency: SerializeValue(out, v.Frequency().hertz); break;
        case KRTValue::kString: SerializeString(out, v.String().View()); break;
        default: break;
        }
    }
}

void FeatureValueRecord::ReadFeatureValues(ByteView& view)
{
    values.clear();
    manufacturer = ViewDeserializeString(view);
    serial = ViewDeserializeString(view);
    const auto count = view.Read<std::int32_t>();
    // A zero or negative count reads no entries and leaves the map empty.
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::string label = ViewDeserializeString(view);
        SCPIStoredValue stored;
        stored.index = view.Read<std::int32_t>();
        switch (view.Read<std::uint8_t>())
        {
        case KRTValue::kInteger: stored.value = KRTValue(view.Read<std::int64_t>()); break;
        case KRTValue::kFloat: stored.value = KRTValue(view.Read<double>()); break;
        case KRTValue::kAmplitude: stored.value = KRTValue(DecibelMilliwatts{view.Read<float>()}); break;
        case KRTValue::kFrequency: stored.value = KRTValue(Frequency{view.Read<double>()}); break;
        case KRTValue::kString: stored.value = KRTValue(ViewDeserializeString(view)); break;
        case KRTValue::kAutomatic: stored.value = KRTValue(KRTFeatureAuto{}); break;
        case KRTValue::kUnset: stored.value = KRTValue(KRTFeatureUnset{}); break;
        default: break; // Nil, and alternatives this build does not know
        }
        // With a repeated label the first entry wins, because try_emplace does not overwrite an
        // existing one.
        values.try_emplace(std::move(label), std::move(stored));
    }
}

std::vector<const KRTFeature*> FeatureValueRecord::FeaturesForMode(std::int32_t mode,
                                                            std::shared_ptr<const KRTMapStoreEntry>& keep) const
{
    // An instrument that the store does not know leaves `keep` null and the result empty.
    keep = KRTMapStore::Instance().FindByKey({manufacturer, serial});
    std::vector<const KRTFeature*> out;
    if (keep)
        GetFeaturesForMode(mode, keep->feature_set.features, out);
    return out;
}

} // namespace qel
