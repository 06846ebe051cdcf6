#include "rgn/frm_RGN_Picture.h"

#include "rgn/mod_RGN_Data.h"

forms::FormInstance<frm_RGN_Picture_Form> frm_RGN_Picture;

// Picture k sits at 300 x k twips and has its cell's size: 480 x 480 twips for the people,
// 480 x 90 for the tub. The pictures are drawn from the shape grids when the form loads.
frm_RGN_Picture_Form::frm_RGN_Picture_Form() : forms::Form("frm_RGN_Picture", forms::FormStyle::Hidden) {
  Caption = "frm_RGN_Picture";
  for (int k = 0; k <= 14; ++k) {
    forms::ImageControl& image = pPicture(k);
    image.Left = 300.0f * static_cast<float>(k);
    image.Top = 0;
    image.Width = 480;
    image.Height = k == 14 ? 90.0f : 480.0f;
    image.Picture = RGNPicture(k);
  }
}
