#include "RVL/App/Data/ISpectralScanData.h"

#include <sstream>

namespace qel {

void ISpectralScanData::AppendPeakLine(std::string& out, double frequency, float amplitude)
{
    // The classic locale keeps the decimal point whatever the user's locale.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << frequency / 1000000.0 << ',' << amplitude << '\n';
    out += line.str();
}

} // namespace qel
