// The dialling directory screen: the entries with their numbers, "Terminal" and "Menu
// Principal"; dial, add, edit, delete, help, the manual and the program's exit.
#pragma once

namespace dial {

// The screen loop; returns to the main menu from "Menu Principal".
void DirectoryScreen();
// The three-field form for one slot (name, number, masked password); saves the directory.
void EditEntry(int slot);

}  // namespace dial
