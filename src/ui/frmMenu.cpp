/*
 * Builds the settings menu and turns clicks into saved choices. The constructor hangs the items
 * under mpop and ties them to their handlers; a choice handler moves the check mark within its
 * group and writes the clicked index under DATA in the settings file. The colour handler also
 * recolours Form1 at once.
 */
#include "ui/frmMenu.h"

#include <string>

#include "game/Form1.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "ui/frm_Version.h"

using namespace mod_RGN_UserFunction;

forms::FormInstance<frmMenu_Form> frmMenu;

frmMenu_Form::frmMenu_Form() : forms::Form("frmMenu", forms::FormStyle::Hidden) {
  Caption = "Form1";
  mpop.add(mhcolor);
  mc.addTo(mhcolor);
  mpop.add(mp);
  mh.addTo(mp);
  mpop.add(mf);
  ff.addTo(mf);
  mpop.add(sep02);
  mpop.add(mver);
  mpop.add(sep001);
  mpop.add(mend);

  mc.onClick([this](int index) { mc_Click(index); });
  mh.onClick([this](int index) { mh_Click(index); });
  ff.onClick([this](int index) { ff_Click(index); });
  mver.onClick = [this] { mver_Click(); };
  mend.onClick = [this] { mend_Click(); };
}

void frmMenu_Form::mc_Click(int Index) {
  Form1->BackColor = PeopleColour(Index);
  // Clearing the whole group first leaves one item checked, even when the clicked one was checked
  // already.
  for (int i = 0; i < mc.Count(); ++i) mc(i).Checked = false;
  mc(Index).Checked = true;
  WriteIniString("DATA", "COLOR", std::to_string(Index));
}

void frmMenu_Form::mh_Click(int Index) {
  for (int i = 0; i < mh.Count(); ++i) mh(i).Checked = false;
  mh(Index).Checked = true;
  WriteIniString("DATA", "COUNT", std::to_string(Index));
}

void frmMenu_Form::ff_Click(int Index) {
  for (int i = 0; i < ff.Count(); ++i) ff(i).Checked = false;
  ff(Index).Checked = true;
  WriteIniString("DATA", "FALL", std::to_string(Index));
}

void frmMenu_Form::mver_Click() { frm_Version->Show(forms::vbModal); }

void frmMenu_Form::mend_Click() {
  forms::Unload(*this);
  forms::End();
}

void frmMenu_Form::Form_QueryUnload(int& /*Cancel*/, int /*UnloadMode*/) {
  // The name is this form's own, so the loop skips the form that is already being unloaded.
  UnloadOtherForms("frmMenu");
  forms::End();
}
