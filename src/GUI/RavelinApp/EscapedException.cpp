#include "GUI/RavelinApp/EscapedException.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <fmt/format.h>

#include <exception>
#include <string_view>

namespace qel {

namespace {

// An Error's text without the "(line) " in front: the fatal line names the
// line on its own.
std::string_view ErrorMessage(const Error& error)
{
    std::string_view text = error.Text();
    const std::string prefix = fmt::format("({}) ", error.Location().line());
    if (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return text;
}

} // namespace

std::string ReportEscapedException()
{
    std::string text = "unknown exception";
    try
    {
        throw;
    }
    catch (const Error& e)
    {
        LogFatal(fmt::format("An error occured:\n\"{}\"\nFILE: {}\nLINE: {}", ErrorMessage(e), e.Location().file_name(),
                             e.Location().line()));
        text = e.what();
    }
    catch (const std::exception& e)
    {
        text = e.what();
    }
    catch (...)
    {
    }
    return fmt::format("An error occured:\n{}", text);
}

} // namespace qel
