// The unit's ANSI code page and 8-bit text in it (names of files written on a computer set to
// another code page).
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

#define CP_ACP 0
#define CP_UTF8 65001

// The unit's ANSI code page: "ACP" under HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Nls\
// CodePage (a number as text, or a DWORD); 1252 (Western) when the unit names none.
UINT GetACP();

namespace plat {
// 8-bit text in a Windows code page (CP_ACP: the unit's) -> UTF-16; false (nothing) when the bytes
// are no text of that code page or the code page is unknown here.
bool FromCodePage(std::string_view bytes, UINT codePage, std::u16string* out);
// A host file name as the unit lists it: UTF-8 when it is that, else decoded in the unit's code
// page. False when it spells no name a unit path can reach.
bool HostNameToUnit(std::string_view name, std::u16string* out);
} // namespace plat
