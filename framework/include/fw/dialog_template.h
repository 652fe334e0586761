// Dialog templates: the controls of a form as a table, in dialog units.
#pragma once

#include "fw/types.h"

#include <cstdint>
#include <span>

namespace fw {

enum class ControlKind
{
    Static, // text; SS_CENTER in the style centres it, SS_ICON makes it an icon
    GroupBox,
    PushButton, // BS_DEFPUSHBUTTON in the style makes it the default button
    AutoCheckBox,
    ComboBox, // CBS_DROPDOWN: editable field, unsorted list
    Edit,
};

struct ControlTemplate
{
    ControlKind kind;
    int id;              // -1: a static control without a number of its own
    const char* caption; // UTF-8; nullptr for none
    int x, y, cx, cy;    // dialog units; a combo box's height includes its list
    std::uint32_t style; // the style word: visibility, enabling, alignment, tab stop
};

struct ComboItems
{
    int id;                             // the combo box
    std::span<const char* const> items; // added in this order; index = position
};

struct DialogTemplate
{
    int id;
    std::uint32_t style;
    int cx, cy;          // dialog units
    const char* caption; // nullptr for none
    const char* fontName;
    int pointSize;
    std::span<const ControlTemplate> controls; // creation order = tab order
    std::span<const ComboItems> comboItems;
};

// Provided by the application's resources: the template with that number, or
// nullptr. Template 101 (the panel form) is always there; other templates are
// added with registerDialogTemplate.
const DialogTemplate* findDialogTemplate(int id);

// Makes a template findable by its number (a later one with the same number
// wins). Call it before the template is first needed, e.g. at start-up.
void registerDialogTemplate(const DialogTemplate& dialogTemplate);

} // namespace fw
