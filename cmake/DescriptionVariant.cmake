# The simulated drive's description as another drive of the program's data, derived at build time
# so that the variants never drift apart from it:
#   analog        the same drive with firmware 2.3.0 whose analog input has no kind (1234_2_3_0.xml)
#   servo-choice  a servo drive that chooses its motor from the database, device type 7 (1237_2_3_1.xml)
#   stepper       a stepper drive that chooses its motor, device type 3, with its sensor, resolution
#                 and current mode lists (1238_2_3_1.xml)
# Each of the last two has a product code of its own (in its identity and its brand marking), so
# that the program knows it by what the drive reports.
#   cmake -DSOURCE=<1234_2_3_1.xml> -DTARGET=<file> [-DVARIANT=analog] -P DescriptionVariant.cmake
file(READ "${SOURCE}" text)
if(NOT DEFINED VARIANT)
  set(VARIANT analog)
endif()
set(product
    "sw=\"1234\"|sw=\"@CODE@\""
    "<ClientList oem=\"126669\">|<ClientList oem=\"@BRAND@\">"
    "<Product code=\"1234\"|<Product code=\"@CODE@\"")
if(VARIANT STREQUAL "analog")
  set(pairs
      "<AnalogInput Type=\"1\"/>|<AnalogInput Type=\"0\"/>"
      "<Version major=\"2\" minor=\"3\" patch=\"1\"|<Version major=\"2\" minor=\"3\" patch=\"0\""
      "<Description>Simulated servo drive</Description>|<Description>Simulated servo drive, plain analog inputs</Description>")
elseif(VARIANT STREQUAL "servo-choice")
  set(code 1237)
  set(pairs ${product}
      "<Description>Simulated servo drive</Description>|<Description>Simulated servo drive with motor choice</Description>"
      "<Type group=\"1\" Class=\"servo\"|<Type group=\"7\" Class=\"servo\"")
elseif(VARIANT STREQUAL "stepper")
  set(code 1238)
  set(pairs ${product}
      "<Description>Simulated servo drive</Description>|<Description>Simulated stepper drive with motor choice</Description>"
      "<Type group=\"1\" Class=\"servo\"|<Type group=\"3\" Class=\"stepper\""
      "<LIST Name=\"SpeedUnits\">|<LIST Name=\"MotorSensor\"><ELEMENT Title=\"None\" Value=\"0\"/><ELEMENT Title=\"Encoder\" Value=\"1\"/></LIST><LIST Name=\"Sensorresolution\"><ELEMENT Title=\"400\" Value=\"400\"/><ELEMENT Title=\"1000\" Value=\"1000\"/><ELEMENT Title=\"4000\" Value=\"4000\"/></LIST><LIST Name=\"MicroStepCurrentMode\"><ELEMENT Title=\"Constant\" Value=\"0\"/><ELEMENT Title=\"Reduced at standstill\" Value=\"1\"/><ELEMENT Title=\"Boost\" Value=\"2\"/></LIST><LIST Name=\"SpeedUnits\">")
else()
  message(FATAL_ERROR "no description variant '${VARIANT}'")
endif()
if(DEFINED code)
  # The brand marking of a product code (software version 2), as the program checks it.
  math(EXPR p "${code} * 2")
  if(p LESS 65536)
    math(EXPR p "${p} + 65536")
  endif()
  math(EXPR brand "65536 | ((${p} - 6871) & 65535)")
endif()
foreach(pair ${pairs})
  if(DEFINED code)
    string(REPLACE "@CODE@" "${code}" pair "${pair}")
    string(REPLACE "@BRAND@" "${brand}" pair "${pair}")
  endif()
  string(FIND "${pair}" "|" bar)
  string(SUBSTRING "${pair}" 0 ${bar} from)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${pair}" ${bar} -1 to)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} no longer holds '${from}'")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
endforeach()
file(WRITE "${TARGET}.tmp" "${text}")
file(RENAME "${TARGET}.tmp" "${TARGET}")
