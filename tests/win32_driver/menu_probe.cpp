// Loaded into the program under test by the driver: Wine keeps a menu's items in the process
// that made it, so the menus can only be read from inside that process.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct ProbeBlock {
  uint64_t Menu;
  char Text[4096];
};

// "Text#id" per item, "-" for a separator, "Title[...]" for a submenu, items joined by "|".
void Dump(HMENU menu, char* out, size_t room) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count && room > 1; ++i) {
    char text[256] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof(text);
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
    char item[300];
    if (info.fType & MFT_SEPARATOR)
      std::snprintf(item, sizeof(item), "%s-", i ? "|" : "");
    else if (info.hSubMenu)
      std::snprintf(item, sizeof(item), "%s%s[", i ? "|" : "", text);
    else
      std::snprintf(item, sizeof(item), "%s%s#%u", i ? "|" : "", text, info.wID);
    size_t length = std::strlen(item);
    if (length >= room) return;
    std::memcpy(out, item, length + 1);
    out += length;
    room -= length;
    if (info.hSubMenu) {
      Dump(info.hSubMenu, out, room);
      size_t sub = std::strlen(out);
      out += sub;
      room -= sub;
      if (room > 1) {
        *out++ = ']';
        *out = '\0';
        --room;
      }
    }
  }
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI DumpMenu(void* parameter) {
  auto* block = static_cast<ProbeBlock*>(parameter);
  block->Text[0] = '\0';
  Dump(reinterpret_cast<HMENU>(static_cast<uintptr_t>(block->Menu)), block->Text,
       sizeof(block->Text));
  return 0;
}
