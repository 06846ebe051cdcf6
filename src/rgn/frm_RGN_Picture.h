// The hidden form that holds the fifteen sprite pictures in its image control array pPicture.
#pragma once

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/runtime.h"

class frm_RGN_Picture_Form : public forms::Form {
 public:
  frm_RGN_Picture_Form();

  forms::ControlArray<forms::ImageControl> pPicture{"pPicture", 15};
};

extern forms::FormInstance<frm_RGN_Picture_Form> frm_RGN_Picture;
