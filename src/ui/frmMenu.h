// The hidden form that owns the settings menu: the colour, count and fall choice groups, the
// version item and quit, with their handlers.
#pragma once

#include "platform/forms/form.h"
#include "platform/forms/menu.h"
#include "platform/forms/runtime.h"

class frmMenu_Form : public forms::Form {
 public:
  frmMenu_Form();

  // The menu tree, in display order.
  forms::Menu mpop{"mpop", "mpop"};
  forms::Menu mhcolor{"mhcolor", "人の色"};
  forms::MenuArray mc{"mc", {"黒", "灰", "赤"}};
  forms::Menu mp{"mp", "何人？"};
  forms::MenuArray mh{"mh", {"独り", "５人くらい", "１０人くらい", "２５人くらい"}};
  forms::Menu mf{"mf", "落ちかた"};
  forms::MenuArray ff{"ff", {"ならんで", "てきとう"}};
  forms::Menu sep02{"sep02", "-"};
  forms::Menu mver{"mver", "バージョン情報"};
  forms::Menu sep001{"sep001", "-"};
  forms::Menu mend{"mend", "終了"};

  void mc_Click(int Index);
  void mh_Click(int Index);
  void ff_Click(int Index);
  void mver_Click();
  void mend_Click();
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;
};

extern forms::FormInstance<frmMenu_Form> frmMenu;
