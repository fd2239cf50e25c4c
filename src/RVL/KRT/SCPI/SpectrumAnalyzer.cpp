/*
 * Takes an SCPI instrument through one scan, from binding to release, keeping its results in
 * SCPIState. After SCPIScanInit, SCPIScanPrepareSetup runs the feature templates through the
 * interpreter and stores finished command strings; SCPIScanRunSetup then sends the setup block and
 * works out the expected data size. SCPIScanSendCommand and SCPIScanQuery handle single commands,
 * and SCPIScanSwitchMode is built on them. Those two turn standard exceptions into a logged false,
 * while the setup steps let exceptions through to the caller.
 */
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTFeatureSet.h"
#include "RVL/KRT/KRTInterpreter.h"
#include "RVL/Visa/Connection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace qel {

namespace {

using std::chrono::nanoseconds;

void Pause(nanoseconds duration)
{
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

long long WholeMilliseconds(nanoseconds duration)
{
    // Rounds towards zero, so 1.9 ms is logged as 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Output collects in the interpreter across Run calls until it is taken. Anything still pending
// would end up in front of this result, so take it first.
std::string RunTemplate(SCPIState& state, std::string_view text)
{
    state.interpreter->Run(text);
    return state.interpreter->TakeOutput();
}

std::string WithoutLineFeeds(std::string text)
{
    std::erase(text, '\n');
    return text;
}

bool InMode(const KRTFeature& feature, std::int32_t mode)
{
    // Mode 0 is the spectrum analyzer; any other number is tested against the VNA bit.
    const std::int32_t bit = mode == 0 ? kKRTModeBitSpectrumAnalyzer : kKRTModeBitVna;
    return (feature.modes & bit) != 0;
}

bool IsType(const KRTFeature& feature, KRTFeatureType type)
{
    return feature.type == static_cast<std::int32_t>(type);
}

// Returns the earliest match in list order, or null. The pointer refers to the feature set's own
// entry.
const KRTFeature* FirstOfType(const std::vector<const KRTFeature*>& features, KRTFeatureType type)
{
    for (const KRTFeature* f : features)
        if (IsType(*f, type))
            return f;
    return nullptr;
}

// The interpreter's variables must outlive nothing but the binding, so the
// setup may set them freely.
void SetFeatureVariable(SCPIState& state, const KRTFeature* feature)
{
    // Callers pass the result of FirstOfType directly, so null simply means that the instrument
    // lacks this feature.
    if (!feature || !feature->TakesValue())
        return;
    KRTValue value;
    // Settings are keyed by label, so features sharing a label also share one setting.
    if (auto it = state.settings.find(feature->label); it != state.settings.end())
        value = it->second.value;
    if (KRTValueIsNil(value))
    {
        value = feature->GetDefaultValue();
        if (KRTValueIsNil(value))
        {
            LogError("UNEXPECTED: Missing value and default for setting \"{}\"", feature->label);
            return;
        }
        // Only Setup features warn here; sweep points fall back to their default silently.
        if (IsType(*feature, KRTFeatureType::Setup))
            LogWarning("Missing value for setting \"{}\": using default value", feature->label);
    }
    // The companion variable tells templates how the value was chosen: 1 for automatic, unset for
    // unset, 0 for a concrete value. It has to be worked out before value is moved away below. For
    // an automatic sweep time, SweepTimeMS holds the automatic value and SweepTimeMS_Auto holds 1.
    KRTValue automatic = value.index() == KRTValue::kAutomatic ? KRTValue(std::int64_t{1})
                         : value.index() == KRTValue::kUnset  ? KRTValue(KRTFeatureUnset{})
                                                              : KRTValue(std::int64_t{0});
    state.interpreter->SetVariable(feature->GetVariableName(false), std::move(value));
    state.interpreter->SetVariable(feature->GetVariableName(true), std::move(automatic));
}

// Adds a feature's commands to the interpreter's pending output, each followed by a semicolon.
// Nothing is sent here; SCPIScanPrepareSetup collects the text once every feature has been added.
void AppendSetCommands(SCPIState& state, const KRTFeature* feature)
{
    if (!feature)
        return;
    // The automatic command goes first, so the instrument sees it before the command that carries
    // the value.
    if (!feature->command_auto.empty())
    {
        state.interpreter->Run(feature->command_auto);
        state.interpreter->Run(";");
    }
    if (!feature->command.empty())
    {
        state.interpreter->Run(feature->command);
        state.interpreter->Run(";");
    }
}

// Joins the collected commands into one line that the instrument can take in a single write. Empty
// pieces are dropped and leading blanks removed. For example, "FREQ:CENT 1;;*CLS; :BAND 2" becomes
// ":FREQ:CENT 1;*CLS;:BAND 2" plus a line feed.
std::string NormaliseSetupBlock(std::string raw)
{
    std::erase(raw, '\n');
    std::string block;
    std::size_t at = 0;
    for (;;)
    {
        // For the last piece find returns npos, which min turns into the end of the text.
        const std::size_t end = std::min(raw.find(';', at), raw.size());
        std::size_t first = at;
        // isspace is undefined for negative values, so the character is made unsigned first.
        while (first < end && std::isspace(static_cast<unsigned char>(raw[first])))
            ++first;
        if (first < end)
        {
            if (!block.empty())
                block += ';';
            // After a semicolon SCPI continues from the previous command's subsystem. The leading
            // colon returns to the root, so each command stands alone; common commands starting
            // with an asterisk take none.
            if (raw[first] != ':' && raw[first] != '*')
                block += ':';
            block.append(raw, first, end - first);
        }
        if (end >= raw.size())
            break;
        at = end + 1;
    }
    // With no commands the block stays empty instead of becoming a lone line feed.
    if (!block.empty())
        block += '\n';
    return block;
}

} // namespace

// The result is a view into the argument, so the original text must outlive it.
std::string_view TrimSpaces(std::string_view text)
{
    constexpr std::string_view blanks = "\t\n\r ";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Removes blanks, then one pair of enclosing quotes, then blanks inside them: a reply of "SA" in
// quotes with a line feed gives plain SA. The result is again a view into the argument.
std::string_view TrimReply(std::string_view text)
{
    text = TrimSpaces(text);
    // The length test keeps a single quote character from being taken as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = TrimSpaces(text.substr(1, text.size() - 2));
    return text;
}

// Defined here because the header only forward-declares KRTInterpreter, and the unique_ptr needs
// the complete type to destroy it.
SCPIState::SCPIState() = default;
SCPIState::~SCPIState() = default;

bool WriteSCPIText(Connection& connection, std::string_view text)
{
    connection.Write(text.data(), text.size());
    return true;
}

// Both pointers are borrowed and must stay valid until release. The timings are read here, so
// change commandWait and queryTimeout in them before binding. Settings, mode and prepared command
// strings are left as they were.
bool SCPIScanInit(SCPIState& state, Connection* connection, const KRTFeatureSet* featureSet)
{
    state.connection = connection;
    state.featureSet = featureSet;
    state.errors.clear();
    state.commandWait = state.timings.commandWait;
    state.queryTimeout = state.timings.queryTimeout;
    // A new interpreter ensures that no variables carry over from an earlier binding.
    state.interpreter = std::make_unique<KRTInterpreter>();
    return true;
}

// Drops the borrowed pointers without closing the connection. Without the interpreter,
// SCPIScanSendCommand and SCPIScanQuery fail until the next SCPIScanInit; the mode, timings and
// prepared strings remain.
bool SCPIScanRelease(SCPIState& state)
{
    state.connection = nullptr;
    state.featureSet = nullptr;
    state.errors.clear();
    state.settings.clear();
    state.interpreter.reset();
    return true;
}

// Sends the query directly, without the interpreter, so only a connection is needed. The identity
// is written only once all three commas have been found; on false it is unchanged.
bool SCPIScanIdentify(SCPIState& state, SCPIIdentity& identity)
{
    if (!state.connection)
        return false;
    WriteSCPIText(*state.connection, "*IDN?\n");
    const std::string reply = state.connection->ReadAll(state.timings.identifyTimeout);
    if (reply.empty())
        return false;
    const std::string_view r = TrimReply(reply);
    if (r.empty())
        return false;
    const auto c1 = r.find(',');
    // A comma at the very end leaves nothing for the next field, so the reply is refused.
    if (c1 == std::string_view::npos || c1 + 1 >= r.size())
        return false;
    const auto c2 = r.find(',', c1 + 1);
    if (c2 == std::string_view::npos || c2 + 1 >= r.size())
        return false;
    const auto c3 = r.find(',', c2 + 1);
    // Unlike the first two, the third comma may end the reply, which gives an empty firmware.
    // Later commas belong to the firmware: "Maker,X1,42,1.0,b" yields "1.0,b".
    if (c3 == std::string_view::npos)
        return false;
    identity.manufacturer = TrimReply(r.substr(0, c1));
    identity.model = TrimReply(r.substr(c1 + 1, c2 - c1 - 1));
    identity.serial = TrimReply(r.substr(c2 + 1, c3 - c2 - 1));
    identity.firmware = TrimReply(r.substr(c3 + 1));
    LogInfo("[SCPI] Identified device: Manufacturer='{}', Model='{}', Serial='{}', Firmware='{}'",
            identity.manufacturer, identity.model, identity.serial, identity.firmware);
    return true;
}

// The text is a template, expanded before sending. When checked, errors found in the queue are
// logged and added to state.errors but do not by themselves make the result false; only a queue
// that cannot be read to its end does.
bool SCPIScanSendCommand(SCPIState& state, const std::string& text, bool unchecked)
{
    // Declared outside the try block so that the handler can log how far the expansion got.
    std::string command;
    try
    {
        // Thrown inside the try block so that a missing connection is logged like any other
        // failure.
        if (!state.connection || !state.interpreter)
            throw Error("The SCPI device is not connected.");
        if (!unchecked)
        {
            // Clears the device's error queue, so that entries read afterwards belong to this
            // command.
            WriteSCPIText(*state.connection, "*CLS\n");
            Pause(state.commandWait);
        }
        command = RunTemplate(state, text);
        WriteSCPIText(*state.connection, command);
        Pause(state.commandWait);
        if (!unchecked && !SCPIScanCheckErrorQueue(state, nullptr))
            return false;
        return true;
    }
    catch (const std::exception& e)
    {
        LogError("SCPI communication failed (write {}checked)\nCommand: {} -> {}\nWait time between commands: "
                 "{}ms\nError: {}",
                 unchecked ? "un" : "", TrimSpaces(text), TrimSpaces(command), WholeMilliseconds(state.commandWait),
                 e.what());
        return false;
    }
}

// Expands and sends a query, then accepts the answer only if it ends in a line feed. The reply is
// assigned only on success, so after a false result it still holds what the caller put there.
bool SCPIScanQuery(SCPIState& state, const std::string& text, std::string& reply, bool unchecked)
{
    std::string command;
    std::string received;
    try
    {
        if (!state.connection || !state.interpreter)
            throw Error("The SCPI device is not connected.");
        if (!unchecked)
        {
            WriteSCPIText(*state.connection, "*CLS\n");
            Pause(state.commandWait);
        }
        command = RunTemplate(state, text);
        WriteSCPIText(*state.connection, command);
        received = state.connection->ReadAll(state.queryTimeout);
        // A missing final line feed means that the read timed out or the answer was cut short.
        if (!received.empty() && received.back() == '\n')
        {
            if (!unchecked && !SCPIScanCheckErrorQueue(state, nullptr))
                return false;
            // Removes just the terminator; a carriage return or quotes remain, which is why
            // callers use TrimReply.
            received.pop_back();
            reply = std::move(received);
            return true;
        }
        std::int32_t n = 0;
        // Read even for unchecked queries, to find a reason for the log. If the queue cannot be
        // read to its end, n stays 0 and the message about a lost or busy device is used.
        SCPIScanCheckErrorQueue(state, &n);
        std::string deviceError = "(None provided)";
        std::string summary = "We have lost connection, the device is no longer responding OR the device is still "
                              "waiting for a sweep to finish (try increasing timeout duration).";
        if (n >= 1 && !state.errors.empty())
        {
            const SCPIError& last = state.errors.back();
            const std::int32_t code = last.hasCode ? last.code : -1;
            // The newest entry is shown in full and the others are counted: three errors give "(+2
            // more)".
            deviceError = n == 1 ? fmt::format("[{}] {}", code, last.message)
                                 : fmt::format("[{}] {} (+{} more)", code, last.message, n - 1);
            summary = "Possibly an incorrect command. Try generating the feature set again.";
        }
        LogError("SCPI blank or unterminated response\nCommand: {} -> {}\nResponse: {}\nQuery time out length: "
                 "{}ms\nDevice error: {}\nSummary: {}",
                 TrimSpaces(text), TrimSpaces(command), TrimSpaces(received), WholeMilliseconds(state.queryTimeout),
                 deviceError, summary);
        return false;
    }
    catch (const std::exception& e)
    {
        LogError("SCPI communication failed (write&read {}checked)\nCommand: {} -> {}\nResponse: {}\nWait time "
                 "between commands: {}ms\nError: {}",
                 unchecked ? "un" : "", TrimSpaces(text), TrimSpaces(command), TrimSpaces(received),
                 WholeMilliseconds(state.commandWait), e.what());
        return false;
    }
}

// Reads one entry from the device's queue. True means that an entry was read, not that an error
// exists: code 0 is the normal "no error" answer, and callers must check hasCode and code.
bool SCPIScanReadError(SCPIState& state, SCPIError& error)
{
    if (!state.connection)
        return false;
    WriteSCPIText(*state.connection, "SYST:ERR?\n");
    const std::string reply = state.connection->ReadAll(state.timings.errorTimeout);
    // Copied into a string because strtol needs a terminated buffer.
    const std::string r(TrimReply(reply));
    if (r.empty())
        return false;
    const auto comma = r.find(',');
    if (comma == std::string::npos)
    {
        char* end = nullptr;
        const long code = std::strtol(r.c_str(), &end, 10);
        // strtol leaves end at the start when it finds no number, so a reply of plain text is kept
        // as a message without a code.
        error.hasCode = end != r.c_str();
        error.code = error.hasCode ? static_cast<std::int32_t>(code) : 0;
        error.message = r;
    }
    else
    {
        // The usual form: -113,"Undefined header" gives code -113 and the message without its
        // quotes.
        error.code = std::atoi(r.substr(0, comma).c_str());
        error.hasCode = true;
        error.message = TrimReply(std::string_view(r).substr(comma + 1));
    }
    return true;
}

// Reads entries until one has code 0 or no code at all, adding the others to state.errors. The
// count is written only on success; on failure the entries gathered so far stay in the list.
bool SCPIScanCheckErrorQueue(SCPIState& state, std::int32_t* count)
{
    std::int32_t n = 0;
    SCPIError entry;
    if (!SCPIScanReadError(state, entry))
        return false;
    while (entry.hasCode && entry.code != 0)
    {
        LogWarning("[SCAN] Device error [{0}]: {1}", entry.code, entry.message);
        state.errors.push_back(entry);
        ++n;
        // A queue that never reports "no error" would otherwise hold the
        // scan and grow the list for ever: treat it like a failed read.
        if (static_cast<std::size_t>(n) >= kSCPIMaxErrorQueueEntries)
        {
            LogError("[SCAN] The device error queue did not empty after {} entries.", n);
            return false;
        }
        if (!SCPIScanReadError(state, entry))
            return false;
    }
    if (count)
        *count = n;
    return true;
}

// Brings the instrument into the given mode and confirms it by query. A feature set without a name
// for the mode, or without a command to set it, counts as success because there is nothing to
// switch.
bool SCPIScanSwitchMode(SCPIState& state, std::int32_t mode)
{
    LogInfo("Switching to {} mode", GetDeviceModeName(mode));
    if (!state.featureSet)
        return false;
    const KRTFeatureSet& set = *state.featureSet;
    // One complete attempt, kept in a lambda so that the loop below can run it again from the
    // start.
    auto body = [&]() -> bool {
        std::string name;
        if (auto it = set.mode_names.find(static_cast<KRTDeviceMode>(mode)); it != set.mode_names.end())
            name = it->second;
        if (name.empty())
        {
            LogInfo("Feature set has no modes, skipping mode setting.");
            return true;
        }
        const KRTFeature* query = nullptr;
        const KRTFeature* setter = nullptr;
        for (const KRTFeature& f : set.features)
        {
            if (!IsType(f, KRTFeatureType::Mode))
                continue;
            // Query and setter are chosen separately and may come from different rows, such as
            // "INST?" and "INST SA". Any mode's query will do, but the setter must belong to the
            // requested mode.
            if (!query && !f.command_query.empty())
                query = &f;
            if (!setter && !f.command.empty() && InMode(f, mode))
                setter = &f;
        }
        if (!query)
            LogWarning("UNEXPECTED: A mode name ({}) exists but no mode query feature.", name);
        if (!setter)
        {
            LogError("UNEXPECTED: A mode name ({}) exists but we have no mode set feature, skipping mode setting.",
                     name);
            return true;
        }
        std::string reply;
        if (query)
        {
            if (!SCPIScanQuery(state, query->command_query, reply, true))
            {
                LogWarning("Failed to get device's current mode");
                // A failed query is no reason to stop: with an empty reply the comparison fails
                // and the mode is set anyway.
                reply.clear();
            }
            if (TrimReply(reply) == name)
            {
                LogSuccess("Device confirmed to be in {} mode", name);
                return true;
            }
            LogInfo("Current device mode is {}, changing to {}...", TrimReply(reply), name);
        }
        if (!SCPIScanSendCommand(state, setter->command, true))
        {
            LogError("SCPI device failed to switch mode");
            return false;
        }
        // The command has been sent, but without a query the change cannot be confirmed, so this
        // reports false.
        if (!query)
            return false;
        for (int i = 0; i < 25; ++i)
        {
            // Waiting before each query gives the instrument time to switch. At the default 200
            // ms, the 25 rounds pause for five seconds in total, plus the time the reads take.
            Pause(state.timings.modePollInterval);
            reply.clear();
            try
            {
                // An instrument may not answer while it is switching, so a failed query only uses
                // up one round.
                if (!SCPIScanQuery(state, query->command_query, reply, true))
                    continue;
            }
            catch (const std::exception&)
            {
                continue;
            }
            if (TrimReply(reply) == name)
            {
                LogSuccess("Device confirmed to now be in {} ({}) mode", GetDeviceModeName(mode), name);
                return true;
            }
        }
        LogError("The device mode reported {} mode, expected {}.", TrimReply(reply), name);
        return false;
    };
    // Only an exception leads to another attempt; a false result is returned at once. The fifth
    // exception is passed on to the caller.
    for (int run = 1;; ++run)
    {
        try
        {
            return body();
        }
        catch (const std::exception&)
        {
            if (run == 5)
                throw;
        }
        Pause(state.timings.modeRetryPause);
    }
}

// Lists which features are present and returns false if a required one is missing. The checks are
// made for mode 0 only: mode 1 reports bare headings and any other mode an empty text, both with
// true.
bool SCPIScanCheckFeatures(SCPIState& state, std::string& report)
{
    if (!state.featureSet)
    {
        report = "There is no feature set for this device. Please run SCPI Feature Discovery.";
        return false;
    }
    report.clear();
    if (state.mode == 1)
    {
        report = "REQUIRED FEATURES:\nRECOMMENDED FEATURES:\n";
        return true;
    }
    if (state.mode != 0)
        return true;
    struct Item
    {
        bool required;
        std::string_view text;
        KRTFeatureType type;
        // Selects which text must be non-empty: the query when true, the command otherwise.
        bool query;
    };
    // Required items must stay in front, because the second heading is inserted at the first item
    // that is not required.
    static constexpr Item items[] = {
        {true, "setting frequency center (feature type \"frequency_center\")", KRTFeatureType::FrequencyCenter, false},
        {true, "setting frequency span (feature type \"frequency_span\")", KRTFeatureType::FrequencySpan, false},
        {true, "initiating single sweep (feature type \"sweep_init\")", KRTFeatureType::SweepInit, false},
        {true, "fetching sweep data (feature type \"fetch_data\")", KRTFeatureType::FetchData, true},
        {false, "setting to spectrum analyzer mode (feature type \"mode\")", KRTFeatureType::Mode, false},
        {false, "setting number of sweep points (feature type \"sweep_points\")", KRTFeatureType::SweepPoints, false},
        {false, "getting number of sweep points (feature type \"sweep_points\")", KRTFeatureType::SweepPoints, true},
        {false, "setting binary data endianness (feature type \"byte_order\")", KRTFeatureType::ByteOrder, false},
        {false, "setting unit of amplitude to dbm (feature type \"power_unit\")", KRTFeatureType::PowerUnit, false},
        {false, "enabling/disabling continuous sweeping (feature type \"sweep_continuous\")",
         KRTFeatureType::SweepContinuous, false},
    };
    bool ok = true;
    report = "REQUIRED FEATURES:\n";
    for (const Item& item : items)
    {
        // Searching the report itself makes sure that the heading is added only once.
        if (!item.required && report.find("RECOMMENDED") == std::string::npos)
            report += "RECOMMENDED FEATURES:\n";
        const bool present = std::ranges::any_of(state.featureSet->features, [&](const KRTFeature& f) {
            return IsType(f, item.type) && (f.modes & kKRTModeBitSpectrumAnalyzer) != 0 &&
                   !(item.query ? f.command_query : f.command).empty();
        });
        if (!present && item.required)
            ok = false;
        report += fmt::format("{}{}\n", present ? "Present: " : "MISSING: ", item.text);
    }
    return ok;
}

// Works in a fixed order: choose features, set every variable, then run the templates that read
// them. It sends nothing, and it returns false without touching the prepared strings when the
// centre or span feature is missing.
bool SCPIScanPrepareSetup(SCPIState& state)
{
    if (!state.featureSet)
        return false;
    if (!state.interpreter)
        state.interpreter = std::make_unique<KRTInterpreter>();
    std::vector<const KRTFeature*> list;
    GetFeaturesForMode(state.mode, state.featureSet->features, list);
    // For these types only the first feature in the list is used, whereas every Setup feature is
    // applied further down.
    const KRTFeature* sweepContinuous = FirstOfType(list, KRTFeatureType::SweepContinuous);
    const KRTFeature* byteOrder = FirstOfType(list, KRTFeatureType::ByteOrder);
    const KRTFeature* powerUnit = FirstOfType(list, KRTFeatureType::PowerUnit);
    const KRTFeature* center = FirstOfType(list, KRTFeatureType::FrequencyCenter);
    const KRTFeature* span = FirstOfType(list, KRTFeatureType::FrequencySpan);
    const KRTFeature* sweepPoints = FirstOfType(list, KRTFeatureType::SweepPoints);
    const KRTFeature* sweepInit = FirstOfType(list, KRTFeatureType::SweepInit);
    const KRTFeature* fetch = FirstOfType(list, KRTFeatureType::FetchData);
    if (!center || !span)
        return false;
    KRTInterpreter& krt = *state.interpreter;
    if (sweepContinuous)
        krt.SetVariable(sweepContinuous->GetVariableName(false), sweepContinuous->GetDefaultValue());

    auto start = state.settings.find("Frequency Start");
    auto stop = state.settings.find("Frequency Stop");
    if (start != state.settings.end() && stop != state.settings.end() &&
        start->second.value.index() == KRTValue::kFrequency && stop->second.value.index() == KRTValue::kFrequency)
    {
        // Converts start and stop into the centre and span that the templates use: 1 GHz and 3 GHz
        // give a centre of 2 GHz and a span of 2 GHz.
        const double a = start->second.value.Frequency().hertz;
        const double b = stop->second.value.Frequency().hertz;
        krt.SetVariable("FrequencyCenter", KRTValue(Frequency{(a + b) / 2}));
        krt.SetVariable("FrequencySpan", KRTValue(Frequency{b - a}));
    }
    SetFeatureVariable(state, sweepPoints);
    for (const KRTFeature* f : list)
        if (IsType(*f, KRTFeatureType::Setup))
            SetFeatureVariable(state, f);

    // Read back after all settings are applied, so the stored range follows the variables the
    // commands are built from. If either is not a frequency, the earlier range stays.
    const KRTValue c = krt.GetVariable("FrequencyCenter");
    const KRTValue s = krt.GetVariable("FrequencySpan");
    if (c.index() == KRTValue::kFrequency && s.index() == KRTValue::kFrequency)
    {
        state.startFrequency = c.Frequency().hertz - s.Frequency().hertz / 2;
        state.stopFrequency = c.Frequency().hertz + s.Frequency().hertz / 2;
    }

    // Sets the sending order: sweep mode, byte order and unit, then the frequency range and
    // points, then the Setup features. Missing features are null and skipped.
    for (const KRTFeature* f : {sweepContinuous, byteOrder, powerUnit, center, span, sweepPoints})
        AppendSetCommands(state, f);
    for (const KRTFeature* f : list)
        if (IsType(*f, KRTFeatureType::Setup))
            AppendSetCommands(state, f);
    // Must be taken before the templates below run, or their text would be mixed into the setup
    // block.
    state.setupBlock = NormaliseSetupBlock(krt.TakeOutput());

    if (sweepPoints && !sweepPoints->command_query.empty())
    {
        std::string query = WithoutLineFeeds(RunTemplate(state, sweepPoints->command_query));
        // An empty result gets no line feed, because SCPIScanRunSetup takes an empty string to
        // mean that there is no query.
        if (!query.empty())
            query += '\n';
        state.sweepPointsQuery = std::move(query);
    }
    // Stored without a line feed, unlike the setup block and the points query.
    if (sweepInit && !sweepInit->command.empty())
        state.sweepCommand = WithoutLineFeeds(RunTemplate(state, sweepInit->command));
    if (fetch && !fetch->command_query.empty())
        state.fetchCommand = WithoutLineFeeds(RunTemplate(state, fetch->command_query));
    return true;
}

// Needs the strings from SCPIScanPrepareSetup. A rejected setup command is logged and recorded but
// does not stop the scan, while an unanswered points query throws.
bool SCPIScanRunSetup(SCPIState& state)
{
    if (!state.connection || !state.featureSet)
        return false;
    WriteSCPIText(*state.connection, state.setupBlock);
    SCPIError entry;
    if (SCPIScanReadError(state, entry) && entry.hasCode && entry.code != 0)
    {
        LogError("[SCAN] Setup block rejected by device [{0}]: {1}\n  >> One of the setup commands is not "
                 "supported. Check the feature file for this device.",
                 entry.code, entry.message);
        state.errors.push_back(entry);
    }
    if (state.sweepPointsQuery.empty())
    {
        // Zero means that the data size is not known in advance.
        state.expectedDataSize = 0;
        return true;
    }
    WriteSCPIText(*state.connection, state.sweepPointsQuery);
    std::string reply;
    // With the default one-second read and one-second pause, ten empty rounds take about twenty
    // seconds.
    for (int i = 0; i < 10; ++i)
    {
        reply = state.connection->ReadAll(state.timings.sweepPointsTimeout);
        if (!reply.empty())
            break;
        Pause(state.timings.sweepPointsPause);
    }
    if (reply.empty())
        throw Error("The analyzer is not responding to commands. (sweep points cannot be read)");
    // The reply is known not to be empty here, which pop_back requires.
    reply.pop_back();
    state.sweepPoints = std::strtoull(reply.c_str(), nullptr, 10);
    // ASCII numbers vary in length, so no size can be foretold. For binary data it is points times
    // value size: 1001 points of 4 bytes give 4004.
    state.expectedDataSize = state.featureSet->block_format == static_cast<std::int32_t>(KRTBlockFormat::Ascii)
                                 ? 0
                                 : state.sweepPoints * GetValueFormatSize(state.featureSet->value_format);
    return true;
}

bool SCPIScanGetFrequencyRange(SCPIState& state, double& start, double& stop)
{
    // The range is computed by SCPIScanPrepareSetup; until that has stored one, both values are 0.
    start = state.startFrequency;
    stop = state.stopFrequency;
    return true;
}

bool SCPIScanRunEnd(SCPIState& state)
{
    return state.connection != nullptr;
}

// The result points into the given features, so it becomes invalid if their storage moves or goes
// away. No match gives an empty list and still true.
bool GetFeaturesForMode(std::int32_t mode, std::span<const KRTFeature> features, std::vector<const KRTFeature*>& result)
{
    result.clear();
    for (const KRTFeature& f : features)
        if (InMode(f, mode))
            result.push_back(&f);
    return true;
}

bool SetDefaultFeatureValues(const std::vector<const KRTFeature*>& features, FeatureValueMap& settings)
{
    // An empty list leaves the existing settings as they are.
    if (features.empty())
        return false;
    settings.clear();
    for (const KRTFeature* f : features)
    {
        KRTValue value = f->GetDefaultValue();
        // try_emplace keeps an existing entry, so where several features share a label the first
        // one's default wins. Features without a default get no entry.
        if (!KRTValueIsNil(value))
            settings.try_emplace(f->label, SCPIStoredValue{std::move(value), -1});
    }
    return true;
}

// Returns null for an unknown label. Otherwise the pointer refers to the entry inside the
// parameters' own map and is valid only as long as that entry exists.
const SCPIStoredValue* GetFeatureParameterValue(const IFeatureParameters& parameters, std::string_view label)
{
    const FeatureValueMap& values = parameters.GetValues();
    auto it = values.find(std::string(label));
    return it == values.end() ? nullptr : &it->second;
}

} // namespace qel
