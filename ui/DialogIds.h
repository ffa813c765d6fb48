// Resource and control ids of the settings dialog, written once: the
// resource script (ui/Tonquill.rc), the dialog code and the dialog tests all
// include this file. Plain macros, since the resource compiler reads it too.
#ifndef TONQUILL_UI_DIALOG_IDS_H
#define TONQUILL_UI_DIALOG_IDS_H

#define TQ_SETTINGS_DIALOG 101
#define TQ_MAKER_ICON 102

// Controls that the code addresses; the static texts have id -1.
#define TQ_SHOW_PREVIEW_BUTTON 3
#define TQ_HELP_BUTTON 9
#define TQ_BOOST_RESET 1003
#define TQ_COLOUR_WEIGHTING_RESET 1004
#define TQ_FOCUS_RESET 1005
#define TQ_BOOST_SLIDER 1006
#define TQ_COLOUR_WEIGHTING_SLIDER 1007
#define TQ_FOCUS_SLIDER 1008
#define TQ_BOOST_VALUE_BOX 1013
#define TQ_COLOUR_WEIGHTING_VALUE_BOX 1014
#define TQ_FOCUS_VALUE_BOX 1015

#endif
