/*
 * Builds paths by joining text alone; the disk is touched only through the caller's exists test,
 * which examplePlan puts to the candidates of examplePlanPlaces in turn.
 */
#include "app/common/acceptance_shell.h"

namespace kelm::shell {

namespace {

std::string joined(std::string folder, const std::string& name, char separator)
{
    // A folder that already ends in '/' or the separator gets no second one. An empty folder adds
    // none, so "" and "records" give the relative "records", not "/records".
    if (!folder.empty() && folder.back() != '/' && folder.back() != separator)
        folder += separator;
    return folder + name;
}

} // namespace

std::string defaultRecordsFolder(const std::string& documentsFolder, char separator)
{
    return joined(joined(documentsFolder, "Kelm_Test", separator), "records", separator);
}

std::vector<std::string> examplePlanPlaces(const std::string& programFolder, char separator)
{
    const std::string s(1, separator);
    return {joined(programFolder, "plans" + s + "acceptance.toml", separator),
            joined(programFolder, ".." + s + "share" + s + "kelm-test" + s + "plans" + s + "acceptance.toml",
                   separator)};
}

std::string examplePlan(const std::string& programFolder, char separator,
                        const std::function<bool(const std::string&)>& exists)
{
    for (const std::string& place : examplePlanPlaces(programFolder, separator))
        if (exists(place))
            return place;
    return {};
}

} // namespace kelm::shell
