#pragma once
// Ids of the resources that the program's resource script (app/vorla.rc)
// defines and the code loads. Plain defines: the resource compiler reads this
// file too.

// The program file's main icon: the first icon, which Explorer shows; the
// window loads it for its caption and task bar.
#define IDI_VORLA 1
