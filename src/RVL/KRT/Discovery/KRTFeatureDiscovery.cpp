/*
 * Finds out which candidate commands an SCPI instrument accepts by sending them and reading its
 * error queue after each try. Start launches a worker that runs a fixed sequence: checks that the
 * instrument answers and reports errors, a reset, a search for the mode query and mode setters,
 * then a round of tests per device mode. Each candidate goes through TestFeature, which returns a
 * feature holding just the parts that passed, or null. The worker reports through a locked log and
 * an atomic state, and m_noError must be recorded before replies can be judged. Exceptions end the
 * run and decide its final state.
 */
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/KRT/Discovery/KRTDataBlockFormat.h"
#include "RVL/KRT/KRTInterpreter.h"
#include "RVL/Visa/Connection.h"
#include "RVL/Visa/VisaError.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <limits>
#include <map>
#include <set>

namespace qel {

namespace {

using std::chrono::milliseconds;

// Communication failures that TestFeature may absorb in one whole run, not per candidate:
// RunSequence sets the counter once, so the fifth failure ends the discovery.
constexpr int kRetryBudget = 4;
// The index is the device mode number, the same one that selects a bit in modeMask and in a
// feature's modes. The size of this array also bounds the mode loop in RunSequence.
constexpr std::array<std::string_view, 2> kModeNames = {"spectrum analyzer", "vector network analyzer"};

bool IsType(const KRTFeature& feature, KRTFeatureType type)
{
    return feature.type == static_cast<std::int32_t>(type);
}

bool IsSpace(char c)
{
    // The cast matters because isspace is undefined for negative values, which a plain char holds
    // for bytes above 127 where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view TrimTrailingSpace(std::string_view text)
{
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A mode name as the instrument reports it: blanks around it and one pair
// of enclosing quotes, with the blanks inside them, go.
std::string TrimModeReply(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r";
    const auto trim = [&](std::string_view t) {
        const auto first = t.find_first_not_of(blanks);
        // A text of blanks alone must return here, since substr with npos as its start would
        // throw.
        if (first == std::string_view::npos)
            return std::string_view();
        return t.substr(first, t.find_last_not_of(blanks) - first + 1);
    };
    text = trim(text);
    // The size check keeps a lone quote character from counting as both ends of a pair. For
    // example, a reply of "SA " in quotes followed by a line feed loses the line feed, then the
    // quotes, then the inner blank, and leaves SA.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = trim(text.substr(1, text.size() - 2));
    return std::string(text);
}

// The text up to the first blank after any leading blanks.
std::string_view FirstWord(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r";
    const auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return text;
    // Leading blanks stay in the result. From "FREQ:CENT {x}" this gives "FREQ:CENT"; when no
    // blank follows the word, find_first_of yields npos and substr returns the whole text.
    return text.substr(0, text.find_first_of(blanks, start));
}

bool HasNoArgument(std::string_view command)
{
    // Tells TestFeatureOnce whether it may append a placeholder. "FREQ:CENT" qualifies, while
    // "FREQ:CENT {x}" and "FREQ:CENT 5" already carry an argument and must stay as they are.
    return command.find(' ') == std::string_view::npos && command.find('{') == std::string_view::npos;
}

bool IsSwappedFormat(std::int8_t format)
{
    // Formats other than these two give false, which TestMode takes as a trace in the PC's own
    // byte order.
    return format == static_cast<std::int8_t>(KRTValueFormat::SwappedFloat32) ||
           format == static_cast<std::int8_t>(KRTValueFormat::SwappedFloat64);
}

// Leading decimal digits with an optional sign, saturated: a reply is
// outside input and may carry any number of digits.
std::int32_t ReadCode(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // Capping at 2^32 after each digit keeps the next multiplication by ten far from the int64
    // limit, yet leaves the value beyond the int32 range so that the clamp below still saturates
    // it. "99999999999" stops at 4294967296 and comes out as 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

std::string_view FeatureTypeTag(std::int32_t type)
{
    if (type == -1)
        return "[invalid feature]";
    switch (static_cast<KRTFeatureType>(type))
    {
    case KRTFeatureType::DiscoveryOnly: return "[discovery-only setting]";
    case KRTFeatureType::Setup: return "[unnamed setup feature]";
    case KRTFeatureType::Mode: return "[device mode]";
    case KRTFeatureType::SweepPoints: return "[sweep points]";
    case KRTFeatureType::FrequencyCenter: return "[frequency center]";
    case KRTFeatureType::FrequencySpan: return "[frequency span]";
    case KRTFeatureType::ByteOrder:
    case KRTFeatureType::PowerUnit: return "[byte order]";
    case KRTFeatureType::SweepContinuous: return "[sweep continuous]";
    case KRTFeatureType::SweepInit: return "[sweep init]";
    case KRTFeatureType::FetchData: return "[fetch trace data]";
    }
    // The switch has no default label, so numbers that match none of its cases arrive here.
    return "[unnamed special feature type]";
}

KRTFeatureDiscoveryScpiError ParseScpiErrorReply(std::string_view reply)
{
    std::string_view text = TrimTrailingSpace(reply);
    // Quotes go only when they enclose the whole reply. In -113,"Undefined header" the text starts
    // with a minus sign, so the quotes around the message stay part of the message.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    KRTFeatureDiscoveryScpiError error;
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-' ||
                          text.front() == '+'))
    {
        // Without a leading number the whole text becomes the message and hasCode stays false;
        // IsError then has to compare texts. An empty reply also ends up here, with an empty
        // message.
        error.message = std::string(text);
        return error;
    }
    error.hasCode = true;
    error.code = ReadCode(text);
    const auto comma = text.find(',');
    // With no comma the message is the full text, number included: "0" gives code 0 and message
    // "0". The reply -113,"Undefined header" gives code -113 and the part after the comma.
    error.message = std::string(TrimTrailingSpace(comma == std::string_view::npos ? text : text.substr(comma + 1)));
    return error;
}

KRTFeatureDiscovery::KRTFeatureDiscovery() = default;

KRTFeatureDiscovery::~KRTFeatureDiscovery()
{
    if (m_state == Running)
        m_cancel = true;
    // A finished worker has to be joined too, because destroying a thread object that is still
    // joinable terminates the program.
    if (m_worker.joinable())
        m_worker.join();
}

void KRTFeatureDiscovery::Start()
{
    // An object serves one run: the state never returns to Idle, so a second call throws even
    // after the worker has ended or its creation failed.
    if (m_worker.joinable() || m_state != Idle)
        throw Error("The feature discovery has already been started.");
    {
        std::lock_guard lock(m_logLock);
        m_log.clear();
    }
    // Set before the thread exists. A quick worker could otherwise store its final state first and
    // have it overwritten with Running, and the owner would poll for ever.
    m_state = Running;
    // This drops a Cancel made before Start; a request counts only from here on.
    m_cancel = false;
    try
    {
        m_worker = std::thread([this] { DiscoveryThreadFn(); });
    }
    catch (...)
    {
        // A poller must not wait for a worker that never came.
        m_state = Failed;
        throw;
    }
}

std::string KRTFeatureDiscovery::TakeLog()
{
    std::lock_guard lock(m_logLock);
    // Taking and emptying the log under one lock hands each piece of text out exactly once, with
    // nothing lost between the worker's Log calls.
    return std::exchange(m_log, {});
}

void KRTFeatureDiscovery::Log(std::string_view text)
{
    std::lock_guard lock(m_logLock);
    m_log += text;
}

Connection& KRTFeatureDiscovery::GetConnection() const
{
    if (!connection)
        throw Error("There is no connection to the device under discovery.");
    return *connection;
}

void KRTFeatureDiscovery::AssertNotCancelled() const
{
    // Cancelling is cooperative: the exception unwinds the worker up to DiscoveryThreadFn, which
    // reads m_cancel to tell this case from a failure. A request takes effect at the next call of
    // this check, so a read or pause in progress runs to its end first.
    if (m_cancel)
        throw Error("discovery was cancelled");
}

void KRTFeatureDiscovery::Write(std::string_view bytes)
{
    GetConnection().Write(bytes.data(), bytes.size());
}

void KRTFeatureDiscovery::SendLine(std::string_view text)
{
    // A template may produce no output, and then nothing goes to the instrument, not even an empty
    // line.
    if (text.empty())
        return;
    if (text.ends_with('\n'))
        Write(text);
    else
        Write(std::string(text) + "\n");
}

void KRTFeatureDiscovery::Discard(milliseconds timeout)
{
    char chunk[1024];
    // Reads until a read returns no bytes. The time-out applies to each read, not to the whole
    // loop.
    while (GetConnection().Read(chunk, sizeof chunk, timeout) != 0)
    {
    }
}

void KRTFeatureDiscovery::Pause(milliseconds duration) const
{
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

KRTFeatureDiscoveryScpiError KRTFeatureDiscovery::GetError(milliseconds timeout)
{
    Write("SYST:ERR?\n");
    const std::string reply = GetConnection().ReadAll(timeout);
    if (reply.empty())
    {
        // Drains whatever arrives late, so that it can't be taken for the answer to a later query.
        // The Error thrown next is not a VisaError, so TestFeature doesn't retry it and the run
        // ends.
        Discard(m_timings.drainTimeout);
        throw Error(
            fmt::format("Didn't receive a response from the device after waiting {} seconds", timeout.count() / 1000));
    }
    return ParseScpiErrorReply(reply);
}

bool KRTFeatureDiscovery::IsError(const KRTFeatureDiscoveryScpiError& error) const
{
    // A code decides by itself, with 0 meaning no error. A reply without a code is compared with
    // the text DrainErrorQueue stored as the instrument's idle answer, so this function gives a
    // meaningful verdict for such instruments only after that step.
    if (error.hasCode)
        return error.code != 0;
    return error.message != m_noError.message;
}

std::string KRTFeatureDiscovery::RunTemplate(std::string_view text)
{
    // RunSequence normally makes the interpreter; creating it on demand lets this work outside
    // that sequence as well.
    if (!m_interpreter)
        m_interpreter = std::make_unique<KRTInterpreter>();
    m_interpreter->Run(text);
    return m_interpreter->TakeOutput();
}

KRTFeatureDiscoveryScpiError KRTFeatureDiscovery::RunCommand(std::string_view command, std::string_view variable,
                                                             KRTValue value, std::uint32_t timeoutMs)
{
    // Empties the error queue first, so that the error read at the end belongs to this command and
    // not to an earlier one.
    Write("*CLS\n");
    if (!m_interpreter)
        m_interpreter = std::make_unique<KRTInterpreter>();
    if (!variable.empty())
        m_interpreter->SetVariable(variable, std::move(value));
    // The variable is cleared whatever happens, so that a later template
    // never sees a value meant for this one.
    struct Clear
    {
        KRTInterpreter& interpreter;
        std::string_view variable;
        ~Clear()
        {
            if (!variable.empty())
                interpreter.SetVariable(variable, Nil{});
        }
    } clear{*m_interpreter, variable};
    SendLine(RunTemplate(command));
    KRTFeatureDiscoveryScpiError error;
    if (timeoutMs != 0)
    {
        const milliseconds timeout(timeoutMs);
        // A candidate with its own time-out is taken to be slow: the instrument answers "*OPC?"
        // once the command has completed. That answer must be read before the error query, or it
        // would be parsed as the error reply.
        Write("*OPC?\n");
        GetConnection().ReadAll(timeout);
        error = GetError(timeout);
    }
    else
    {
        // Without a time-out of its own the command gets just the fixed pause before the error
        // queue is asked.
        Pause(m_timings.commandPause);
        error = GetError(m_timings.errorTimeout);
    }
    Pause(m_timings.commandPause);
    if (IsError(error))
    {
        // GetError took one entry, but a rejected command may have queued several; the rest must
        // not be blamed on the next command.
        Write("*CLS\n");
        Pause(m_timings.commandPause);
    }
    return error;
}

std::pair<std::string, KRTFeatureDiscoveryScpiError> KRTFeatureDiscovery::RunQuery(std::string_view query,
                                                                                   std::uint32_t timeoutMs)
{
    Write("*CLS\n");
    SendLine(RunTemplate(query));
    const auto began = std::chrono::steady_clock::now();
    std::string reply = GetConnection().ReadAll(timeoutMs != 0 ? milliseconds(timeoutMs) : m_timings.queryTimeout);
    // The pause counts from the moment the query was sent, so time spent reading is part of it.
    // With a pause of 100 ms, a reply read in 30 ms leaves 70 ms to wait, and one read in 500 ms
    // leaves none.
    std::this_thread::sleep_until(began + m_timings.commandPause);
    KRTFeatureDiscoveryScpiError error = GetError(timeoutMs != 0 ? milliseconds(timeoutMs) : m_timings.errorTimeout);
    Pause(m_timings.commandPause);
    if (IsError(error))
        Write("*CLS\n");
    return {std::move(reply), std::move(error)};
}

std::pair<std::string, KRTFeatureDiscoveryScpiError> KRTFeatureDiscovery::RunFetch(std::string_view query)
{
    Write("*CLS\n");
    SendLine(RunTemplate(query));
    Pause(m_timings.commandPause);
    // Reads the start of the trace from the connection and leaves its findings in m_result, where
    // TestMode looks up value_format after the test.
    DetectDataBlockFormat(*this);
    // What is left of the trace has to go before the error query, or its bytes would be read as
    // the error reply.
    Discard(m_timings.fetchDrainTimeout);
    KRTFeatureDiscoveryScpiError error = GetError(m_timings.errorTimeout);
    Pause(m_timings.commandPause);
    if (IsError(error))
        Write("*CLS\n");
    // The reply is left empty on purpose: the trace has already been consumed, and TestFeatureOnce
    // skips parsing an empty reply as a test value.
    return {std::string(), std::move(error)};
}

std::unique_ptr<KRTFeature> KRTFeatureDiscovery::TestFeature(const TestFeatureParameters& parameters)
{
    // Null means "not found" to the callers, so a missing or invalid candidate is passed over like
    // one the instrument refused.
    if (!parameters.candidate || parameters.candidate->type == -1)
        return nullptr;
    for (;;)
    {
        try
        {
            // A retry repeats the whole test from the first command, including its log line,
            // because nothing of a broken attempt is kept. Other exceptions, cancellation among
            // them, pass straight through.
            return TestFeatureOnce(parameters);
        }
        catch (const VisaError& failure)
        {
            if (m_retries == 0)
                throw Error("Failed to communicate with the device under discovery");
            --m_retries;
            Log(fmt::format("{}\nRetrying...\n", failure.what()));
            Pause(m_timings.retryPause);
        }
    }
}

std::unique_ptr<KRTFeature> KRTFeatureDiscovery::TestFeatureOnce(const TestFeatureParameters& parameters)
{
    const KRTFeature& f = *parameters.candidate;
    const bool isSetup = IsType(f, KRTFeatureType::Setup);

    AssertNotCancelled();
    if (isSetup && !f.label.empty())
        Log(f.label);
    else if (!f.label.empty())
        Log(fmt::format("{} {}", FeatureTypeTag(f.type), f.label));
    else
        Log(FeatureTypeTag(f.type));
    Log("... ");

    std::string command = f.command;
    std::string query = f.command_query;
    std::string autoCommand = f.command_auto;
    std::string autoQuery = f.command_auto_query;
    const std::string variable = f.variable_name.empty() ? f.MakeVariableName(false) : f.variable_name;
    const std::string autoVariable = f.variable_auto_name.empty() ? f.MakeVariableName(true) : f.variable_auto_name;

    // The missing parts are derived from the setter, on copies, so the candidate itself stays
    // unchanged. A candidate with just the command "FREQ:CENT" and the variable x gets the query
    // "FREQ:CENT?" and, once the steps below have run, the setter "FREQ:CENT {x}".
    if (!command.empty() && query.empty())
        query = fmt::format("{}?", FirstWord(command));
    if (!command.empty() && autoCommand.empty() && !autoVariable.empty())
        autoCommand = fmt::format("{0}:AUTO {{{1}}}", FirstWord(command), autoVariable);
    if (f.TakesValue() && !command.empty() && !variable.empty() && HasNoArgument(command))
        command = fmt::format("{0} {{{1}}}", command, variable);
    if (!autoCommand.empty() && autoQuery.empty())
        autoQuery = fmt::format("{}?", FirstWord(autoCommand));
    if (!autoCommand.empty() && !autoVariable.empty() && HasNoArgument(autoCommand))
        autoCommand = fmt::format("{0} {{{1}}}", autoCommand, autoVariable);

    // The flags apply after the derivation, not before it: with noSetter the query built from the
    // command is still tested, though the command itself is not sent.
    if (parameters.noSetter)
        command.clear();
    if (parameters.noQuery)
        query.clear();
    // Automatic variants are tested only along with both the setter and the query, and not at all
    // for mode features.
    if (parameters.noAutomatic || parameters.noSetter || parameters.noQuery || IsType(f, KRTFeatureType::Mode))
    {
        autoCommand.clear();
        autoQuery.clear();
    }

    std::vector<KRTValue> testValues = f.values;
    std::int32_t testIndex = f.default_index;
    // A candidate with values but no default is treated as if its first value were the default.
    // With no values the index keeps the "none" marker.
    if (testIndex == kKRTFeatureIndexNone && !testValues.empty())
        testIndex = 0;

    const auto provided = static_cast<std::int32_t>(KRTFeatureSetBehavior::ProvidedOnly);
    const auto boolean = static_cast<std::int32_t>(KRTFeatureSetBehavior::Boolean);

    bool queryPassed = false;
    if (!query.empty())
    {
        auto [reply, error] =
            IsType(f, KRTFeatureType::FetchData) ? RunFetch(query) : RunQuery(query, f.timeout_ms);
        queryPassed = !IsError(error);
        // The value the instrument holds right now is likely to be one it accepts, so it joins the
        // test values. Behaviours with a fixed set of values are left out, since an added value
        // would break that set.
        if (queryPassed && !command.empty() && !testValues.empty() && !reply.empty() && f.set_behavior != provided &&
            f.set_behavior != boolean)
        {
            if (reply.ends_with('\n'))
                reply.pop_back();
            const auto last = static_cast<std::int64_t>(testValues.size()) - 1;
            // The default index comes from the candidate and may lie outside its values, so it is
            // clamped before use. Its value merely supplies the type as which the reply is parsed.
            const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(testIndex, 0, last));
            KRTValue current = ParseKRTValue(testValues[at].index(), reply);
            // Appending at the end keeps testIndex pointing at the same value. A reply that can't
            // be parsed as that type is dropped.
            if (!KRTValueIsNil(current))
                testValues.push_back(std::move(current));
        }
    }

    bool autoSetterPassed = false;
    bool autoQueryPassed = false;
    if (!autoCommand.empty())
    {
        // The automatic setter is tried with 0 alone, and the variable is cleared again afterwards
        // so that later templates don't see it.
        m_interpreter->SetVariable(autoVariable, KRTValue(0));
        SendLine(RunTemplate(autoCommand));
        Pause(m_timings.commandPause);
        autoSetterPassed = !IsError(GetError(m_timings.errorTimeout));
        Pause(m_timings.commandPause);
        m_interpreter->SetVariable(autoVariable, Nil{});
        // The automatic query is worth asking only once the automatic setter is known to exist.
        if (autoSetterPassed && !autoQuery.empty())
        {
            SendLine(RunTemplate(autoQuery));
            Pause(m_timings.commandPause);
            // The reply's content doesn't matter, but it has to be taken out of the connection
            // before the error query is sent.
            GetConnection().ReadAll(m_timings.queryTimeout);
            autoQueryPassed = !IsError(GetError(m_timings.errorTimeout));
            Pause(m_timings.commandPause);
        }
    }

    std::vector<KRTValue> passed;
    std::size_t passingPosition = 0;
    std::size_t tried = 0;
    if (!command.empty())
    {
        std::vector<KRTValue> values;
        if (f.set_behavior == boolean)
            values.assign(BooleanFeatureValues().begin(), BooleanFeatureValues().end());
        else if (testValues.empty())
            values.emplace_back(Nil{});
        else
            values = testValues;
        tried = values.size();
        for (std::size_t j = 0; j < values.size(); ++j)
        {
            // All values are tried even after one has passed: the log reports the ratio, and the
            // ProvidedOnly behaviour keeps the full list of accepted values.
            if (IsError(RunCommand(command, variable, values[j], f.timeout_ms)))
                continue;
            passed.push_back(values[j]);
            // Translates the default's index among the tried values into its place among the
            // accepted ones. With values 10, 20, 30, default index 2 and 10 refused, passed holds
            // 20 and 30 and the position becomes 1. If the default itself is refused, the position
            // stays 0, the first accepted value.
            if (testIndex >= 0 && j == static_cast<std::size_t>(testIndex))
                passingPosition = passed.size() - 1;
        }
    }

    // One working part is enough, except that a setter which was tried must have accepted at least
    // one value. A query that passes next to a setter with 0 of 3 values accepted still counts as
    // not found.
    const bool found = (!passed.empty() || queryPassed || autoSetterPassed || autoQueryPassed) &&
                       !(!command.empty() && passed.empty());
    Log(found ? "Success:\n" : "Not Found:\n");
    if (!command.empty())
        Log(passed.empty() ? fmt::format("- Couldn't find setter \"{}\"\n", command)
                           : fmt::format("+ Discovered setter \"{}\" (passed {}/{} test values)\n", command,
                                         passed.size(), tried));
    if (!query.empty())
        Log(queryPassed ? fmt::format("+ Discovered query \"{}\"\n", query)
                        : fmt::format("- Couldn't find query \"{}\"\n", query));
    if (!autoCommand.empty())
        Log(autoSetterPassed ? fmt::format("+ Discovered auto setter \"{}\"\n", autoCommand)
                             : fmt::format("- Couldn't find auto setter \"{}\"\n", autoCommand));
    if (!autoQuery.empty())
        Log(autoQueryPassed ? fmt::format("+ Discovered auto query \"{}\"\n", autoQuery)
                            : fmt::format("- Couldn't find auto query \"{}\"\n", autoQuery));
    Log("\n");
    if (!found)
        return nullptr;

    // The discovered feature is built anew, not copied, so that parts which failed or weren't
    // tested stay empty and later users can't send them.
    auto d = std::make_unique<KRTFeature>();
    d->label = f.label;
    d->type = f.type;
    d->modes = parameters.mode;
    d->reset_index = kKRTFeatureIndexNone;
    d->timeout_ms = 0;
    const bool valuePassed = !passed.empty();
    d->command = valuePassed ? command : std::string();
    d->command_query = queryPassed ? query : std::string();
    d->command_auto = autoSetterPassed ? autoCommand : std::string();
    d->command_auto_query = autoQueryPassed ? autoQuery : std::string();
    d->variable_name = valuePassed ? variable : std::string();
    d->variable_auto_name = autoSetterPassed ? autoVariable : std::string();
    // In a candidate -1 stands for "not specified", and the stored feature gets a concrete
    // behaviour and unset rule in its place.
    d->set_behavior = f.set_behavior == -1 ? static_cast<std::int32_t>(KRTFeatureSetBehavior::Normal) : f.set_behavior;
    d->unset = f.unset == -1 ? static_cast<std::int32_t>(KRTFeatureUnsetRule::Allow) : f.unset;
    d->default_index = kKRTFeatureIndexNone;
    if (valuePassed && !variable.empty())
    {
        switch (static_cast<KRTFeatureSetBehavior>(d->set_behavior))
        {
        case KRTFeatureSetBehavior::Normal:
            if (testIndex < 0)
            {
                d->default_index = f.default_index;
                d->values = {passed.front()};
            }
            else
            {
                // Just one value is kept, so the default index is 0 whatever its position was
                // among the candidate's values.
                d->default_index = 0;
                d->values = {passed[passingPosition]};
            }
            break;
        case KRTFeatureSetBehavior::ProvidedOnly:
            d->values = passed;
            // The list may be shorter than the candidate's, so the index is the translated one: 1
            // in the case of 20 and 30 left from 10, 20, 30 with default 30.
            d->default_index = testIndex < 0 ? f.default_index : static_cast<std::int32_t>(passingPosition);
            break;
        case KRTFeatureSetBehavior::ReadOnly: break;
        case KRTFeatureSetBehavior::Boolean: d->default_index = f.default_index; break;
        }
    }
    return d;
}

void KRTFeatureDiscovery::DiscoveryThreadFn()
{
    // An exception leaving a thread function would terminate the program, so standard exceptions
    // are turned into a log line and a final state here.
    try
    {
        RunSequence();
        Log("\n=================\nFINISHED DISCOVERY\n");
        m_interpreter.reset();
        // The state is stored last. The owner reads the identity and the result once it sees this
        // value, so all other work on them must be done by then.
        m_state = Finished;
    }
    catch (const std::exception& failure)
    {
        Log(fmt::format("Encountered an error: {}\n", failure.what()));
        m_interpreter.reset();
        // An error that happens after a cancel request is reported as Cancelled too, whatever its
        // cause.
        m_state = m_cancel ? Cancelled : Failed;
    }
}

void KRTFeatureDiscovery::DrainErrorQueue()
{
    Log("Error code detection test... \n");
    Write("*CLS\n");
    for (int entries = 0;; ++entries)
    {
        AssertNotCancelled();
        // The check comes before the query, so exactly kMaxErrorQueueEntries queries are sent
        // before the run gives up.
        if (entries == kMaxErrorQueueEntries)
            throw Error(fmt::format("The device still reported errors after {} error queue queries. We can not "
                                    "check for features on this device.",
                                    kMaxErrorQueueEntries));
        KRTFeatureDiscoveryScpiError error = GetError(m_timings.errorTimeout);
        // Each query removes one entry from the queue. The reply that ends the loop, a zero code
        // or a text without a code, becomes the instrument's "no error" answer that IsError relies
        // on from now on.
        if (!error.hasCode || error.code == 0)
        {
            m_noError = std::move(error);
            return;
        }
    }
}

bool KRTFeatureDiscovery::SetDeviceMode(std::int32_t mode, const std::string& modeQuery, const KRTFeature& setter)
{
    const std::string_view name = kModeNames[static_cast<std::size_t>(mode)];
    const auto key = static_cast<KRTDeviceMode>(mode);
    Log(fmt::format("Setting device mode to {}...\n", name));
    const KRTFeatureDiscoveryScpiError rejected = RunCommand(setter.command, {}, Nil{}, setter.timeout_ms);
    if (IsError(rejected))
    {
        // -1 is shown where the instrument sent text without a code.
        Log(fmt::format("The command was rejected: ({}) {}\n", rejected.hasCode ? rejected.code : -1,
                        rejected.message));
        return false;
    }
    {
        const auto stored = m_result.mode_names.find(key);
        // Without the name recorded when the setter was found there is nothing to compare with, so
        // the change goes unconfirmed but still counts.
        if (stored == m_result.mode_names.end() || stored->second.empty())
            Log("Missing query result for this mode\n");
        else
        {
            const auto [reply, error] = RunQuery(modeQuery, 0);
            if (IsError(error))
                Log(fmt::format("Query command to confirm device mode was rejected: ({}) {}\n",
                                error.hasCode ? error.code : -1, error.message));
            else if (const std::string trimmed = TrimModeReply(reply); trimmed == stored->second)
                Log("Device mode change confirmed.\n");
            else
                Log(fmt::format("Queried device mode ({}) differs from expected ({})\n", trimmed, stored->second));
        }
    }
    // Only a refused setter makes the mode unusable; a failed or differing confirmation is logged
    // and testing goes on.
    return true;
}

void KRTFeatureDiscovery::RunSequence()
{
    // The checks that follow build on one another: an answering instrument, then a known "no
    // error" reply, then proof that errors are noticed. Only then does a missing error after a
    // probe mean that the command exists.
    m_result.mode_names.clear();
    Log("STARTED DISCOVERY\n=================\n");
    // The dialog may hand over a connection that never opened; nothing is
    // sent through it then.
    if (!connection || !connection->IsOpen())
        throw Error("There is no open connection to the device under discovery.");

    AssertNotCancelled();
    Log("Identification test... \n");
    Write("*CLS\n");
    Write("*IDN?\n");
    std::string identity = connection->ReadAll(m_timings.identifyTimeout);
    Assert(!identity.empty(),
           "The device failed to respond to the identification query \"*IDN?\". Please check the connection.");
    Log(identity);
    Log("\n");
    m_identity = std::move(identity);

    DrainErrorQueue();

    AssertNotCancelled();
    Log("Invalid command test... ");
    Write("DAVUDORORODEV\n");
    // An instrument that stays silent about a nonsense command would make each candidate look
    // supported, so the run must stop here.
    Assert(IsError(GetError(m_timings.errorTimeout)),
           "The device unexpectedly reported no issues after an invalid command was provided. We can not check for "
           "features on this device.");
    Log("Success\n");

    AssertNotCancelled();
    Log("Query interruption test... ");
    Write("*IDN?\n");
    // The second query is sent before the first answer has been read, which SCPI instruments
    // normally report as an interrupted query. The outcome is recorded and logged, but the run
    // goes on either way.
    Write("*IDN?\n");
    connection->ReadAll(m_timings.identifyTimeout);
    m_interruptedError = GetError(m_timings.errorTimeout);
    Log(IsError(m_interruptedError) ? "Success\n"
                                    : "\nFailed to intentionally trigger a \"query interrupted\" error.\n");

    AssertNotCancelled();
    Log("Getting device default settings... ");
    // The identity query behind "*RST; *WAI" is answered when the reset is over, so reading it
    // doubles as the wait. A different answer is only logged.
    Write("*RST; *WAI\n*IDN?\n");
    Log(connection->ReadAll(m_timings.resetTimeout) == m_identity ? "Done.\n" : "An identity check failed.\n");

    AssertNotCancelled();
    m_interpreter = std::make_unique<KRTInterpreter>();
    m_retries = kRetryBudget;

    Log("Testing prerequisite commands:\n");
    // These commands are sent for their effect on the instrument; what TestFeature returns is
    // dropped and doesn't enter the result.
    for (const KRTFeature& candidate : candidates)
        if (IsType(candidate, KRTFeatureType::DiscoveryOnly))
            TestFeature({&candidate, 0});

    Log("Testing mode querying:\n");
    std::string modeQuery;
    for (const KRTFeature& candidate : candidates)
    {
        if (!IsType(candidate, KRTFeatureType::Mode) || candidate.command_query.empty())
            continue;
        // Tests the query alone, and the mask -1 marks the feature as valid in all modes. The
        // first candidate that answers is used for the rest of the run.
        if (auto found = TestFeature({&candidate, -1, false, true, false}))
        {
            modeQuery = found->command_query;
            m_result.features.push_back(std::move(*found));
            break;
        }
    }
    if (modeQuery.empty())
        Log("Warning: Failed to find query mode feature, the device mode won't be known at scan time.\n");

    std::map<std::int32_t, KRTFeature> setters;
    if (!modeQuery.empty())
    {
        Log("Testing mode setting:\n");
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            const KRTFeature& candidate = candidates[i];
            if (!IsType(candidate, KRTFeatureType::Mode) || candidate.command.empty())
                continue;
            // A mode setter must name exactly one mode, since its bit tells which mode it selects.
            // A mask of 3 has two bits and is refused; a mask of 2 has one, and countr_zero turns
            // it into mode 1.
            const int bits = std::popcount(static_cast<std::uint32_t>(candidate.modes));
            if (bits != 1)
            {
                Log(fmt::format("Invalid feature: #{}{} has the \"mode\" feature type but has been assigned {} "
                                "device modes, we expect 1.\n",
                                i, candidate.label.empty() ? std::string() : fmt::format(" \"{}\"", candidate.label),
                                bits));
                continue;
            }
            const auto mode = static_cast<std::int32_t>(std::countr_zero(static_cast<std::uint32_t>(candidate.modes)));
            // The first working setter of a mode wins, and later candidates for it aren't sent.
            if (setters.contains(mode))
                continue;
            auto found = TestFeature({&candidate, candidate.modes, false, false, true});
            if (!found)
                continue;
            // The setter test has just put the instrument into this mode, so its answer now is the
            // name SetDeviceMode will later expect. With an empty answer nothing is stored, and
            // another candidate for the same mode may still be tried.
            const auto [reply, error] = RunQuery(modeQuery, 0);
            const std::string name = TrimModeReply(reply);
            if (name.empty())
            {
                Log("The device mode will be ignored.\n");
                continue;
            }
            m_result.mode_names[static_cast<KRTDeviceMode>(mode)] = name;
            // Copied here and moved on the next line, because both the result and the setter table
            // need the feature.
            m_result.features.push_back(*found);
            setters.emplace(mode, std::move(*found));
        }
    }
    else
        Log("INFO: Could not find any commands setting or querying the device mode. All subsequent commands will "
            "be tested with the assumption the correct mode has already been set.\n\n");

    for (std::int32_t mode = 0; mode < static_cast<std::int32_t>(kModeNames.size()); ++mode)
    {
        const std::int32_t bit = 1 << mode;
        // The default mask of -1 has all bits set and so selects both modes; a mask of 2 leaves
        // only mode 1.
        if ((modeMask & bit) == 0)
            continue;
        const std::string_view name = kModeNames[static_cast<std::size_t>(mode)];
        // When no mode query was found, this block is skipped and the selected modes are tested in
        // whatever state the instrument is in.
        if (!modeQuery.empty())
        {
            const auto setter = setters.find(mode);
            if (setter == setters.end())
            {
                Log(fmt::format("Ignored device mode {} as it was not found on the device.\n", name));
                continue;
            }
            if (!SetDeviceMode(mode, modeQuery, setter->second))
                continue;
        }
        TestMode(mode, bit);
    }
}

void KRTFeatureDiscovery::TestMode(std::int32_t mode, std::int32_t bit)
{
    const std::string_view name = kModeNames[static_cast<std::size_t>(mode)];
    Log(fmt::format("Testing {} mode:\n", name));
    // Both sets start empty for each mode, so a command found in one mode is tested again in the
    // next.
    std::set<std::int32_t> typesFound;
    std::set<std::string> setupFound;
    const auto shares = [&](const KRTFeature& f) { return (f.modes & bit) != 0; };
    const auto covers = [&](const KRTFeature& f) { return (f.modes & bit) == bit; };

    for (const KRTFeature& candidate : candidates)
    {
        if (!IsType(candidate, KRTFeatureType::SweepContinuous) || !shares(candidate))
            continue;
        if (auto found = TestFeature({&candidate, bit, true}))
        {
            typesFound.insert(found->type);
            // Copies are needed because the feature is moved into the result before the command is
            // sent.
            const std::string command = found->command;
            const std::string variable = found->variable_name;
            m_result.features.push_back(std::move(*found));
            // Switches continuous sweeping off, so that the later wait can end and a trace comes
            // from a sweep started on purpose.
            RunCommand(command, variable, KRTValue(0), 0);
            break;
        }
    }

    for (const KRTFeature& candidate : candidates)
    {
        const bool setup = IsType(candidate, KRTFeatureType::Setup);
        if (!(setup || IsType(candidate, KRTFeatureType::SweepPoints) ||
              IsType(candidate, KRTFeatureType::FrequencyCenter) || IsType(candidate, KRTFeatureType::FrequencySpan) ||
              IsType(candidate, KRTFeatureType::PowerUnit)) ||
            !shares(candidate))
            continue;
        // Setup features with the same group, or the same label where no group is given, are
        // alternatives: after one succeeds the others are skipped, while a failure leaves the key
        // free for the next. With neither group nor label, each is tested.
        const std::string& key = candidate.alternative_group.empty() ? candidate.label : candidate.alternative_group;
        if (!setup && typesFound.contains(candidate.type))
            continue;
        if (setup && !key.empty() && setupFound.contains(key))
            continue;
        if (auto found = TestFeature({&candidate, bit}))
        {
            if (!setup)
                typesFound.insert(candidate.type);
            else if (!key.empty())
                setupFound.insert(key);
            m_result.features.push_back(std::move(*found));
        }
    }

    // Collected but not yet put into the result: which of them belongs there is known only after a
    // trace has been fetched with it.
    std::vector<KRTFeature> byteOrders;
    for (const KRTFeature& candidate : candidates)
        if (IsType(candidate, KRTFeatureType::ByteOrder) && covers(candidate))
            if (auto found = TestFeature({&candidate, bit, true, false, true}))
                byteOrders.push_back(std::move(*found));

    bool sweepInit = false;
    for (const KRTFeature& candidate : candidates)
    {
        if (!IsType(candidate, KRTFeatureType::SweepInit) || !covers(candidate))
            continue;
        // Testing this command also starts a sweep, which gives the fetch tests below a trace to
        // read.
        if (auto found = TestFeature({&candidate, bit, true, false, true}))
        {
            m_result.features.push_back(std::move(*found));
            sweepInit = true;
            break;
        }
    }
    Log("Waiting for scans to finish before testing data fetch...\n");
    Write("*WAI; *IDN?\n");
    // The reply comes once pending operations are over, so this read is the wait for the sweep;
    // its content is of no interest.
    GetConnection().ReadAll(m_timings.sweepTimeout);
    // With continuous sweeping switched off and no way to start a sweep,
    // no trace would come.
    if (!sweepInit && typesFound.contains(static_cast<std::int32_t>(KRTFeatureType::SweepContinuous)))
        return;

    constexpr std::string_view matching = "\nFound suitable device byte order command that matches our PC's.\n";
    constexpr std::string_view swapped = "\nFeature succeeded but the byte order does not match the PC's. If another "
                                         "byte order command is available, we will retry...\n";
    for (const KRTFeature& candidate : candidates)
    {
        if (!IsType(candidate, KRTFeatureType::FetchData) || !covers(candidate))
            continue;
        // Fetching has neither a setter nor an automatic variant to try, so the query alone is
        // tested.
        const TestFeatureParameters fetchTest{&candidate, bit, true, true, false};
        std::optional<KRTFeature> fetch;
        const KRTFeature* order = nullptr;
        if (byteOrders.empty())
        {
            if (auto found = TestFeature(fetchTest))
            {
                fetch = std::move(*found);
                // With no byte order command to switch, the fetch is kept in either order, and
                // value_format tells which one it was.
                Log(IsSwappedFormat(m_result.value_format) ? swapped : matching);
            }
        }
        else
            for (const KRTFeature& byteOrder : byteOrders)
            {
                RunCommand(byteOrder.command, byteOrder.GetVariableName(false), byteOrder.GetDefaultValue(), 0);
                auto found = TestFeature(fetchTest);
                // The fetch failed under this byte order, so the remaining ones aren't tried. A
                // swapped fetch kept from an earlier round is still used; otherwise the next
                // candidate gets its turn.
                if (!found)
                    break;
                if (!IsSwappedFormat(m_result.value_format))
                {
                    fetch = std::move(*found);
                    order = &byteOrder;
                    Log(matching);
                    break;
                }
                // The first swapped success is kept as a fallback. If order A gives swapped data
                // and order B doesn't, A is stored here and B then replaces it above; if all are
                // swapped, A remains.
                if (!fetch)
                {
                    fetch = std::move(*found);
                    order = &byteOrder;
                }
                Log(swapped);
            }
        if (fetch)
        {
            // The byte order goes into the list ahead of the fetch that depends on it. The pointer
            // refers into byteOrders, which is unchanged since it was filled.
            if (order)
                m_result.features.push_back(*order);
            m_result.features.push_back(std::move(*fetch));
            // One working fetch is enough for a mode, so the other candidates are left untested.
            return;
        }
    }
}

} // namespace qel
