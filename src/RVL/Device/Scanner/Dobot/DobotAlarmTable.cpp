/*
 * Turns controller alarm identifiers into the text shown to the user. DescribeAlarms loads the
 * table, gathers the identifiers from all texts into one list and looks up each in turn: first its
 * own entry, then, without one, the validation rule for its leading digit. If neither gives a
 * title, the table's default entry is used, or a fixed unknown text. Each lookup checks the kind
 * of a value before reading it, so a table of the wrong shape falls through to the next source.
 */
#include "RVL/Device/Scanner/Dobot/DobotAlarmTable.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include <nlohmann/json.hpp>

#include "RVL/Filesystem/Locations.h"

namespace qel {

namespace {

using Json = nlohmann::json;

// With exceptions turned off, the parser marks malformed text as discarded; that becomes a null
// value here, which later lookups treat like a missing table.
Json LoadTable(std::span<const std::string> paths)
{
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            continue;
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The first file that opens decides, even when it does not parse.
        Json table = Json::parse(text, nullptr, false, false);
        return table.is_discarded() ? Json() : table;
    }
    return Json();
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Every "-?[0-9]+" in the text, leftmost first, each as long as it goes.
void CollectIds(std::string_view text, std::vector<std::string>& ids)
{
    // For example, "-40001, 17, 0 17" yields "-40001" and "17": repeats and a plain "0" are
    // dropped. A minus counts only directly before a digit, so "5-3" yields "5" and "-3".
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        if (text[i] == '-' && i + 1 < text.size() && IsDigit(text[i + 1]))
            ++i;
        else if (!IsDigit(text[i])) {
            ++i;
            continue;
        }
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        std::string id(text.substr(start, i - start));
        if (id != "0" && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(std::move(id));
    }
}

// The top level is searched before the groups, and the first hit in that order wins. The pointer
// leads into `table` and is valid only while the table lives.
const Json* FindEntry(const Json& table, const std::string& id)
{
    if (!table.is_object())
        return nullptr;
    if (auto it = table.find(id); it != table.end())
        return &*it;
    for (const char* group : {"errors", "controller_alarms", "response_codes", "servo_alarms"}) {
        auto g = table.find(group);
        if (g == table.end() || !g->is_object())
            continue;
        if (auto it = g->find(id); it != g->end())
            return &*it;
    }
    return nullptr;
}

void ReadEntry(const Json& entry, std::string& title, std::string& description)
{
    if (entry.is_string()) {
        title = entry.get<std::string>();
        return;
    }
    if (!entry.is_object())
        return;
    if (auto t = entry.find("title"); t != entry.end() && t->is_string())
        title = t->get<std::string>();
    if (auto d = entry.find("description"); d != entry.end() && d->is_string())
        description = d->get<std::string>();
    // Only an entry without a title of its own falls back to its "en" part, where the description
    // serves as title and the solution as description.
    if (!title.empty())
        return;
    auto en = entry.find("en");
    if (en == entry.end() || !en->is_object())
        return;
    if (auto d = en->find("description"); d != en->end() && d->is_string())
        title = d->get<std::string>();
    if (auto s = en->find("solution"); s != en->end() && s->is_string())
        description = s->get<std::string>();
}

// Controller validation errors ("-4xxxx" and the like) share one text per
// leading digit. A rule that is not text is ignored like any other entry of
// the wrong kind, so a damaged table never hides the alarm from the user.
std::string ValidationRuleTitle(const Json& table, const std::string& id)
{
    if (id.size() <= 4 || id[0] != '-' || !table.is_object())
        return {};
    auto rules = table.find("validation_rules");
    if (rules == table.end() || !rules->is_object())
        return {};
    auto types = rules->find("types");
    if (types == rules->end() || !types->is_object())
        return {};
    // "-40001" is looked up as "-4" and gives that rule's text followed by " (-40001)".
    // Identifiers of up to four characters, such as "-123", were turned away above.
    auto type = types->find(std::string("-") + id[1]);
    if (type == types->end() || !type->is_string())
        return {};
    return type->get<std::string>() + " (" + id + ")";
}

} // namespace

std::vector<std::string> DefaultDobotAlarmTablePaths()
{
    std::vector<std::string> paths{DobotAlarmTableFileName};
    if (const std::string_view folder = GetExecutableDirectory(); !folder.empty())
        paths.push_back(std::string(folder) + "/" + DobotAlarmTableFileName);
    return paths;
}

DobotAlarmDescription DescribeAlarms(std::span<const std::string> idTexts, std::span<const std::string> tablePaths)
{
    const Json table = LoadTable(tablePaths);
    std::vector<std::string> ids;
    for (const std::string& text : idTexts)
        CollectIds(text, ids);

    DobotAlarmDescription result;
    for (const std::string& id : ids) {
        if (!result.ids.empty())
            result.ids += ", ";
        result.ids += id;

        std::string title;
        std::string description;
        const Json* entry = FindEntry(table, id);
        if (entry)
            ReadEntry(*entry, title, description);
        else
            title = ValidationRuleTitle(table, id);
        // Also reached by an entry without a usable title, for which no validation rule is tried.
        if (title.empty()) {
            if (table.is_object() && table.contains("default")) {
                // The entry without a title may still have left a description, which must not
                // appear under the default title.
                description.clear();
                ReadEntry(table.at("default"), title, description);
                title += " (" + id + ")";
            } else {
                title = "Unknown Alarm (" + id + ")";
            }
        }

        if (!result.text.empty())
            result.text += "\n\n";
        result.text += title;
        if (!description.empty())
            result.text += "\n" + description;
    }
    // Every identifier adds a title above, so the text is empty only when none was found.
    if (result.text.empty())
        result.text = "No parsed alarms.";
    return result;
}

} // namespace qel
