#include "measure/readout.h"

#include "core/decimal_text.h"
#include "measure/reading_age.h"
#include "platform/ui.h"
#include "sensor/station_record.h"

namespace {

constexpr int kReadingDecimals = 1;
constexpr char kTemperatureUnit[] = " C";
constexpr char kPressureUnit[] = " hPa";
constexpr char kHumidityUnit[] = "% HR";
constexpr char kTipSeparator[] = ", ";

enum StatusField { kTemperatureField = 0, kPressureField = 1, kHumidityField = 2 };

}  // namespace

ReadoutTexts MakeReadoutTexts(float temperature, float pressure, float humidity) {
  ReadoutTexts texts;
  texts.Temperature = FormatDecimal(temperature, kReadingDecimals) + kTemperatureUnit;
  texts.Pressure = FormatDecimal(pressure, kReadingDecimals) + kPressureUnit;
  texts.Humidity = FormatDecimal(humidity, kReadingDecimals) + kHumidityUnit;
  texts.Tooltip =
      texts.Temperature + kTipSeparator + texts.Pressure + kTipSeparator + texts.Humidity;
  return texts;
}

void ShowReadout() {
  const StationRecord& station = GetStation();
  ReadoutTexts texts = MakeReadoutTexts(station.Temperature, station.Pressure, station.Humidity);
  ui::SetStatusText(kTemperatureField, texts.Temperature);
  ui::SetStatusText(kPressureField, texts.Pressure);
  ui::SetStatusText(kHumidityField, texts.Humidity);
  NoteReadingShown(texts.Tooltip);
}
