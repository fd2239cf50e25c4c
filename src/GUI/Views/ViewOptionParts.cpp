#include "GUI/Views/ViewOptionParts.h"

#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/ICombinedDataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"

namespace qel {

ViewOptionParts ViewOptionParts::Of(DataViewOptions* options)
{
    return {dynamic_cast<IGeneralDataViewOptions*>(options), dynamic_cast<ISpectralDataViewOptions*>(options),
            dynamic_cast<ISpatialDataViewOptions*>(options), dynamic_cast<ICombinedDataViewOptions*>(options)};
}

} // namespace qel
