// The main menu: "Discagem", "Configuração", "Sair do Vorlink". Its first pass opens the
// dialling directory without showing the menu.
#pragma once

namespace app {

void MainMenu();

}  // namespace app
