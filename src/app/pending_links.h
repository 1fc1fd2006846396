// Services of other parts of the program that are called here by their names; until their
// owners land them, weak stand-ins (pending_links.cpp) keep the program linking and running.
#pragma once

namespace dial {
void DirectoryScreen();
}  // namespace dial
