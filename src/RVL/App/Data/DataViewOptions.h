#pragma once

#include <memory>

#include <boost/signals2/signal.hpp>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

// The change signal of one part of the view options. A copy starts without
// subscribers: cloning options must not make the views of the source listen
// to the copy.
class ViewOptionsSignal : public boost::signals2::signal<void()>
{
public:
    ViewOptionsSignal() = default;
    ViewOptionsSignal(const ViewOptionsSignal&) : boost::signals2::signal<void()>() {}
    ViewOptionsSignal& operator=(const ViewOptionsSignal&) { return *this; }
};

// Settings with which the data views show one scan-data entry or comparison.
// Users never switch on the kind: they down-cast to the parts they know
// (IGeneralDataViewOptions, ISpectralDataViewOptions,
// ISpatialDataViewOptions, ICombinedDataViewOptions) and work with the parts
// that are present. Read members with
// DeserializeObjectAs<DataViewOptions, UnknownDataViewOptions>.
//
// The options never fire a signal by themselves: whoever changes fields of a
// part fires that part's changeSignal afterwards.
class DataViewOptions : public ISerializable
{
public:
    using ISerializable::DeserializeBinary;

protected:
    DataViewOptions() = default;
    DataViewOptions(const DataViewOptions&) = default;
    DataViewOptions& operator=(const DataViewOptions&) = default;
};

} // namespace qel
