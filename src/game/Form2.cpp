/*
 * Defines the shared Form2 object, on which Form1's code draws the tubs.
 */
#include "game/Form2.h"

forms::FormInstance<Form2_Form> Form2;
