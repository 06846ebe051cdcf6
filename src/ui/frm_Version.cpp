/*
 * Lays out the version dialog in code, raises it to the top-most band on loading and closes it
 * with OK. The constructor first sets up each control, then registers them all with addControl.
 * Positions and sizes are in twips: at 15 per pixel, the 480 by 480 of Image1 is the icon's 32 by
 * 32 pixels.
 */
#include "ui/frm_Version.h"

#include "platform/win32/user32.h"
#include "ui/app_icon.h"
#include "ui/version.h"

forms::FormInstance<frm_Version_Form> frm_Version;

frm_Version_Form::frm_Version_Form() : forms::Form("frm_Version", forms::FormStyle::Dialog) {
  Caption = "バージョン情報";
  ClientWidth = 3945;
  ClientHeight = 1125;
  Icon = AppIcon();

  Command1.Name = "Command1";
  Command1.Caption = "OK";
  Command1.Left = 3075, Command1.Top = 120, Command1.Width = 795, Command1.Height = 345;
  Command1.Default = true;
  Command1.TabIndex = 0;
  Command1.onClick = [this] { Command1_Click(); };

  Label3.Name = "Label3";
  Label3.Caption = "Quillomby";
  Label3.Left = 840, Label3.Top = 240, Label3.Width = 2175, Label3.Height = 285;
  Label3.font = {"ＭＳ Ｐ明朝", 11.25f, true, 128};
  Label3.TabIndex = 3;

  forms::Label& version = Label2(1);
  version.Caption = std::string("Version ") + kQuillombyVersion;
  // Top 525 is Label3's top 240 plus its height 285, so the version starts right where the name's
  // box ends.
  version.Left = 1515, version.Top = 525, version.Width = 1515, version.Height = 285;
  version.font = {"Times New Roman", 9.75f, true, 0};
  version.TabIndex = 2;

  // Three lines from beyond the left edge to far beyond the right one: white, the wide line in
  // the window-text colour, and the white line once more on top.
  Line1(2).X1 = -135, Line1(2).Y1 = 870, Line1(2).X2 = 10330, Line1(2).Y2 = 870;
  Line1(2).BorderColor = win32::RGB(255, 255, 255);
  Line1(3).X1 = -45, Line1(3).Y1 = 885, Line1(3).X2 = 10330, Line1(3).Y2 = 885;
  Line1(3).BorderWidth = 2;
  Line1(4).X1 = -60, Line1(4).Y1 = 870, Line1(4).X2 = 10330, Line1(4).Y2 = 870;
  Line1(4).BorderColor = win32::RGB(255, 255, 255);

  Label1.Name = "Label1";
  Label1.Caption = "Falling tubs for your desktop.";
  Label1.Left = 780, Label1.Top = 930, Label1.Width = 2775, Label1.Height = 225;
  Label1.TabIndex = 1;

  Image1.Name = "Image1";
  Image1.Left = 120, Image1.Top = 240, Image1.Width = 480, Image1.Height = 480;
  Image1.Picture = AppIcon();

  // Controls are drawn in the order of these calls. Line1(3) lies 15 twips below the white lines
  // and is wider, so Line1(4) has to follow it to stay visible where they meet.
  addControl(Command1);
  addControl(Label3);
  addControl(Label2(1));
  addControl(Line1(2));
  addControl(Line1(3));
  addControl(Line1(4));
  addControl(Label1);
  addControl(Image1);
}

void frm_Version_Form::Form_Load() {
  // SWP_NOMOVE and SWP_NOSIZE make the zeros ignored, so the dialog keeps its place and size.
  win32::SetWindowPos(hwnd(), win32::HWND_TOPMOST, 0, 0, 0, 0, win32::SWP_NOMOVE | win32::SWP_NOSIZE);
}

void frm_Version_Form::Command1_Click() { forms::Unload(*this); }
