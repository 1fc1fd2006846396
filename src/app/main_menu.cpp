/*
 * Loops over the main menu until its third item is chosen; the other two run their screen and come
 * back here.
 */
#include "app/main_menu.h"

#include "app/menu_call.h"
#include "app/setup_menus.h"
#include "dial/directory_screen.h"
#include "platform/console/cp860.h"
#include "session/startup_state.h"

namespace app {

void MainMenu() {
  int choice;
  do {
    choice = session::OpenDirectoryFirst
                 ? 1
                 : Choose({"Discagem", "Configuração"_cp, "Sair do Vorlink"}, 1, "-=≡ Vorlink ≡=-"_cp, "", "PRINCIPAL");
    // Cleared after its first use, so the next pass shows the menu.
    session::OpenDirectoryFirst = false;
    if (choice == 1) dial::DirectoryScreen();
    if (choice == 2) SetupMenu();
  } while (choice != 3);
}

}  // namespace app
