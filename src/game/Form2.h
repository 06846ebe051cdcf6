// The sky window: as large as the usable screen, it shows the tubs cut to their outlines.
// It has no event handlers.
#pragma once

#include "platform/forms/form.h"
#include "platform/forms/runtime.h"

class Form2_Form : public forms::Form {
 public:
  Form2_Form() : forms::Form("Form2", forms::FormStyle::Borderless) {}
};

extern forms::FormInstance<Form2_Form> Form2;
