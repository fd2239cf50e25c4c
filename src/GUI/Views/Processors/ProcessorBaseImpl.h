#pragma once

// The definitions of ProcessorBase, included only by the processors that
// instantiate it, so that the headers they need stay out of every view.

#include <cctype>
#include <exception>
#include <utility>

#include "GUI/Views/Processors/ProcessorBase.h"
#include "GUI/Views/Processors/ProcessorOutput.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/Base/Log.h"

namespace qel {

template <class S, class D>
ProcessorBase<S, D>::ProcessorBase(std::string threadName, std::string name)
    : m_name(std::move(name)), m_thread(std::move(threadName), [this] { Pass(); })
{
}

template <class S, class D>
void ProcessorBase<S, D>::Stop()
{
    m_scanDataConnection.disconnect();
    m_generalConnection.disconnect();
    m_thread.Stop();
    // A slot still running elsewhere keeps the shared settings; they must not
    // keep the scan data and options alive in turn. Released outside the
    // lock, since that may destroy them.
    Settings released;
    std::lock_guard lock(m_shared->settingsMutex);
    std::swap(released, m_shared->pending);
}

template <class S, class D>
void ProcessorBase<S, D>::SetScanData(const std::shared_ptr<IScanData>& data)
{
    std::string subject = m_name;
    subject[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(subject[0])));
    Assert(data != nullptr, "the " + subject + " needs scan data");
    m_scanDataConnection.disconnect();
    std::lock_guard lock(m_shared->settingsMutex);
    m_shared->pending.scanData = data;
    m_shared->pending.fullRecompute = true;
    m_scanDataConnection = data->changeSignal.connect([wake = m_thread.GetWake()] { wake->Wake(); });
    Wake();
}

template <class S, class D>
bool ProcessorBase<S, D>::AdoptViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    {
        std::lock_guard lock(m_shared->settingsMutex);
        if (m_shared->pending.viewOptions == options)
            return false;
        m_shared->pending.viewOptions = options;
    }
    FollowPart(m_generalConnection, dynamic_cast<IGeneralDataViewOptions*>(options.get()), &OnGeneralOptions);
    return true;
}

template <class S, class D>
template <class Part, class Apply>
void ProcessorBase<S, D>::FollowPart(boost::signals2::scoped_connection& connection, Part* part, Apply apply)
{
    if (!part)
    {
        connection.disconnect();
        return;
    }
    const auto& wake = m_thread.GetWake();
    apply(*m_shared, *wake, *part);
    connection =
        part->changeSignal.connect([shared = m_shared, wake, part, apply] { apply(*shared, *wake, *part); });
}

template <class S, class D>
void ProcessorBase<S, D>::OnGeneralOptions(Shared& shared, ProcessorWake& wake, const IGeneralDataViewOptions& part)
{
    std::lock_guard lock(shared.settingsMutex);
    auto mode = static_cast<std::int32_t>(part.compensationMode);
    if (mode == shared.pending.compensationMode && part.resultUnit == shared.pending.resultUnit)
        return;
    shared.pending.compensationMode = mode;
    shared.pending.resultUnit = part.resultUnit;
    wake.Wake();
}

template <class S, class D>
std::shared_ptr<const D> ProcessorBase<S, D>::GetData() const
{
    std::shared_lock lock(m_resultLock);
    return m_result;
}

template <class S, class D>
std::shared_ptr<const D> ProcessorBase<S, D>::AwaitData()
{
    RequestData().Wait();
    return GetData();
}

template <class S, class D>
void ProcessorBase<S, D>::Publish(std::shared_ptr<const Data> data)
{
    std::unique_lock lock(m_resultLock);
    m_result = std::move(data);
}

template <class S, class D>
void ProcessorBase<S, D>::TakeSettings()
{
    std::lock_guard lock(m_shared->settingsMutex);
    m_working = m_shared->pending;
    // A request is carried out by the pass that takes it.
    m_shared->pending.fullRecompute = false;
    if constexpr (requires { m_shared->pending.regionChanged; })
        m_shared->pending.regionChanged = false;
}

template <class S, class D>
bool ProcessorBase<S, D>::UpdateCompensationTable(const SAScanData& data)
{
    // Raw amplitudes need no table: with compensation off none is looked up,
    // so a board without a table is not reported until the user asks for
    // compensation.
    const std::int32_t mode = m_working.compensationMode;
    const bool wanted = mode == CompensationThreshold || mode == CompensationOn;
    const ProbeCompensation* table = wanted ? m_lookup.Find(data.GetCompensationId()) : nullptr;
    if (table == m_table)
        return false;
    m_table = table;
    return true;
}

template <class S, class D>
void ProcessorBase<S, D>::Pass()
{
    try
    {
        RunPass();
    }
    catch (const std::exception& e)
    {
        LogError("{}: pass failed: {}", m_name, e.what());
        DropState();
        Publish(nullptr);
    }
    try
    {
        dataReady();
    }
    catch (const std::exception& e)
    {
        LogError("{}: a data-ready subscriber failed: {}", m_name, e.what());
    }
}

} // namespace qel
