// The resources' pictures as Win32 objects, made from the same picture data that
// the Qt shell shows.
#pragma once

struct HICON__;
struct _IMAGELIST;

namespace kelm::win32 {

// Icon n at size (32 or 16): the program's icon resource n when it has one, else
// made from the resource data's image nearest in size; nullptr for an unknown
// icon. The icon lives as long as the process.
HICON__* resourceIcon(int id, int size);

// The tool bar's strip as an image list of buttonWidth x buttonHeight images,
// transparent where the picture is; nullptr when it cannot be made.
_IMAGELIST* toolBarImages(int buttonWidth, int buttonHeight);

} // namespace kelm::win32
