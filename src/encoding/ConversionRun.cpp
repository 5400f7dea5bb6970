// Placeholder until the conversion run lands: nothing is converted.
#include "app/LarkwaveAppDelegate.h"

void LarkwaveAppDelegate::StartConvert() {}
void LarkwaveAppDelegate::StopConvert() {}
void LarkwaveAppDelegate::ThreadConvert() {}
void LarkwaveAppDelegate::waitForWorker() {}
