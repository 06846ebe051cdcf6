/*
 * Sets the application's title before making Form1 visible.
 */
#include "game/Quillomby.h"

#include "game/Form1.h"
#include "platform/forms/runtime.h"

void StartQuillomby() {
  forms::App.setTitle("Quillomby");
  Form1->Visible = true;
}
