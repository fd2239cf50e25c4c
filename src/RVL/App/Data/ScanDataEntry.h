#pragma once

#include <memory>

namespace qel {

class IScanData;
class DataViewOptions;

// A scan's results and the settings they are shown with, shared by the
// node's entry map, the views, their processors, exporters and the task.
struct ScanDataEntry
{
    std::shared_ptr<IScanData> data;
    std::shared_ptr<DataViewOptions> viewOptions;
};

} // namespace qel
