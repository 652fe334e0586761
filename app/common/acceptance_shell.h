// What both shells do for File > 인수 시험 besides showing the dialog: where its
// settings are kept, where the records go unless the settings say otherwise,
// and where the example plan installed with the program lies. No window system
// here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelm::shell {

// The dialog's settings: under the program's key, beside the recent-file list.
inline constexpr const char16_t* kAcceptanceSection = u"Acceptance";
inline constexpr const char16_t* kAcceptancePlanEntry = u"Plan";
inline constexpr const char16_t* kAcceptanceOperatorEntry = u"Operator";
inline constexpr const char16_t* kAcceptanceStageEntry = u"Stage";
inline constexpr const char16_t* kAcceptanceRecordsEntry = u"Records";
// The dialog's place on the screen (its size is the template's).
inline constexpr const char16_t* kAcceptanceLeftEntry = u"Left";
inline constexpr const char16_t* kAcceptanceTopEntry = u"Top";

// The records folder unless the settings name one: "Kelm_Test/records" in the
// user's documents folder, with the system's separator ('\\' on Windows).
std::string defaultRecordsFolder(const std::string& documentsFolder, char separator);

// The example plan installed with the program, from the program's own folder:
// beside it in plans/ (the build tree and the Windows zips), or in the data
// folder of an installed Linux program (../share/kelm-test/plans/); the first
// that `exists`. Empty when there is none.
std::string examplePlan(const std::string& programFolder, char separator,
                        const std::function<bool(const std::string&)>& exists);
// Where it is looked for, in that order.
std::vector<std::string> examplePlanPlaces(const std::string& programFolder, char separator);

} // namespace kelm::shell
