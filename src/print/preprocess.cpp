// The worker of a print request: measures the file, says what it found and
// hands the request to the admission.
#include <memory>
#include <string>

#include "base/console.h"
#include "base/files.h"
#include "print/admission.h"
#include "print/print.h"
#include "reading/measure_file.h"

namespace korvu {

void PreProcess(std::unique_ptr<CommandArgs> args) {
  BusyFlag busy(status.preprocessBusy);
  const std::string_view name = args->Word(1);
  const Measurement measured = MeasureFile(OpenSubmittedFile(name).get());
  PrintJob request;
  request.user = args->Word(0);
  request.pages = measured.pages;
  request.ink = measured.ink;
  request.fileName = name;

  ConsolePrint("Preprocess Success\nRP: " + std::to_string(request.pages) +
               ", RI: " + std::to_string(request.ink) + "\n");
  // The admission clears the flag itself.
  busy.Dismiss();
  CheckPrintData(std::move(request));
}

}  // namespace korvu
