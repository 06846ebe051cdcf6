// Starting the program: the application's title and the startup form.
#pragma once

// Loads and shows the startup form Form1; its Load event sets up the first game.
void StartQuillomby();
