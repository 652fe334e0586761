// Dialog 100, the About box, and the registration of the resources.
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/dialog_template.h"
#include "fw/strings.h"

namespace kelm::res {

namespace {

// The caption's id is -1, as for the other statics: nothing looks them up. OK alone has a command
// id, and its style makes it the default button, so Enter closes the box.
constexpr fw::ControlTemplate kAboutControls[] = {
    // "#128": the picture is icon 128.
    {fw::ControlKind::Static, -1, "#128", 14, 14, 20, 20, 0x50000003},
    {fw::ControlKind::Static, -1, "Kelm_Test, Version 1.0(2014-03-21)", 42, 24, 126, 8, 0x50020080},
    {fw::ControlKind::Static, -1, kCopyrightNotice, 15, 36, 208, 8, 0x50020000},
    {fw::ControlKind::PushButton, fw::IDOK, "확인", 178, 7, 50, 14, 0x50030001},
};

constexpr fw::DialogTemplate kAboutBox{
    IDD_ABOUTBOX, 0x80C800C8, 235, 63, "Kelm_Test 정보", "MS Shell Dlg", 9, kAboutControls, {},
};

} // namespace

// kAboutBox is private to this file, so it is registered from here, while the other two templates
// have accessors.
void registerAboutTemplate()
{
    fw::registerDialogTemplate(kAboutBox);
}

void registerResources()
{
    // Passed as a function, so a text is looked up only when the framework asks for its id.
    fw::setStringLookup(&loadString);
    fw::registerDialogTemplate(formTemplate());
    fw::registerDialogTemplate(acceptanceTemplate());
    registerAboutTemplate();
}

} // namespace kelm::res
