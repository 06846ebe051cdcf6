// The version dialog: the application icon, the product name, the version, a separator and a
// credit line, closed with OK.
#pragma once

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/runtime.h"

class frm_Version_Form : public forms::Form {
 public:
  frm_Version_Form();

  // The controls in the order they are stored and drawn.
  forms::CommandButton Command1;
  forms::Label Label3;
  forms::ControlArray<forms::Label> Label2{"Label2", 2};  // element 1 is the only one in use
  forms::ControlArray<forms::Line> Line1{"Line1", 5};     // elements 2, 3 and 4
  forms::Label Label1;
  forms::ImageControl Image1;

  void Form_Load() override;
  void Command1_Click();
};

extern forms::FormInstance<frm_Version_Form> frm_Version;
