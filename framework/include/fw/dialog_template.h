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
    ListView, // a report list: rows of texts under column headings (DialogTemplate::listColumns)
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

// A list view's columns, left to right.
struct ListColumn
{
    const char* heading; // UTF-8
    int width;           // dialog units
};

struct ListColumns
{
    int id; // the list view
    std::span<const ListColumn> columns;
};

// A control's text in a face of its own size (the dialog's face), e.g. a verdict
// in large type.
struct ControlFont
{
    int id;
    int pointSize;
    bool bold;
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
    std::span<const ListColumns> listColumns = {};
    std::span<const ControlFont> controlFonts = {};
};

// The registered template with that number, or nullptr. The application
// registers its templates at start (the panel's form is number 101).
const DialogTemplate* findDialogTemplate(int id);

// Makes a template findable by its number (a later one with the same number
// wins; registering the same template again makes it the latest). Call it before
// the template is first needed, e.g. at start-up.
void registerDialogTemplate(const DialogTemplate& dialogTemplate);

} // namespace fw
