/*
 * Gives one shared number space to everything the library reports as an int32_t: results, yes/no
 * questions, dialog texts and camera states. The constants are plain integers rather than an enum,
 * so the type does not tell these kinds apart and the compiler accepts two names with the same
 * value. A caller therefore compares with a named constant, or with a range whose gaps it knows,
 * and must not take a nonzero value for a failure. The groups follow subjects, not strict numeric
 * order, so a new number has to be checked against the whole list.
 */
#pragma once
// Error codes returned by the library: 0 is success. Most codes have a text, which
// CTVNSVIIDevice::getTVNErrorMessage and DisplayTVNErrorMessage give.
#include <cstdint>

namespace TVNSVII {

// Success is zero, so a result used directly as a condition is true when something other than
// success came back. The constants are compiled into each caller: renumbering one means rebuilding
// all code that compares against it.
constexpr int32_t TVN_OK = 0;

// Device and connection.
constexpr int32_t TVN_ERR_NOT_INITIALIZED = 1;
constexpr int32_t TVN_ERR_CONNECTION_CANCELLED = 2;
// This and the next code ask for a decision, so a caller that handles every nonzero result as an
// error would drop the question. 998 further down is of the same kind.
constexpr int32_t TVN_ASK_SORVEX_WITH_V7_INTERFACE = 3;  // a question (Yes/No)
constexpr int32_t TVN_ASK_V7_WITH_SORVEX_INTERFACE = 4;  // a question (Yes/No)
constexpr int32_t TVN_ERR_NOT_CONNECTED = 5;
constexpr int32_t TVN_ERR_NOT_SUPPORTED = 6;
constexpr int32_t TVN_ERR_CANNOT_CONNECT = 10;
constexpr int32_t TVN_ERR_PARAMETER_OUT_OF_RANGE = 20;
constexpr int32_t TVN_ERR_PARAMETER_INVALID = 25;
constexpr int32_t TVN_ERR_DEVICE_NOT_DETECTED = 26;
constexpr int32_t TVN_ERR_NOT_IN_TRACK_MODE = 30;
constexpr int32_t TVN_ERR_NEST_READING = 31;
constexpr int32_t TVN_ERR_QVC_REPEATABILITY = 33;
constexpr int32_t TVN_ERR_QVC_NOT_RUNNING = 34;
// 40 to 43 are four separate codes beside 31, and a caller interested in any nest reading problem
// has to test both places. The run stops at 43; 45 already means something else.
constexpr int32_t TVN_ERR_NEST_READING_40 = 40;
constexpr int32_t TVN_ERR_NEST_READING_41 = 41;
constexpr int32_t TVN_ERR_NEST_READING_42 = 42;
constexpr int32_t TVN_ERR_NEST_READING_43 = 43;
constexpr int32_t TVN_ERR_OTHER_MEASUREMENT_ONGOING = 45;

// Tracker parameter files and calibration tables.
constexpr int32_t TVN_ERR_ENCODER_TABLE_MISSING = 201;
constexpr int32_t TVN_ERR_LEVEL_TABLE_MISSING = 221;
constexpr int32_t TVN_ERR_BIRDBATH_UNAVAILABLE = 241;
constexpr int32_t TVN_ERR_BIRDBATH_OUT_OF_RANGE = 242;
constexpr int32_t TVN_ERR_ACCESSORY_ROTATION_UNAVAILABLE = 250;
constexpr int32_t TVN_ERR_PRM_FILE_NOT_FOUND = 301;
constexpr int32_t TVN_ERR_PRM_FILE_FORMAT = 302;
// Separate from code 20 despite the shared wording. The number in the name keeps the two
// identifiers distinct, here as in the other names that end in their own value, and a test for one
// does not catch the other.
constexpr int32_t TVN_ERR_PARAMETER_OUT_OF_RANGE_303 = 303;
constexpr int32_t TVN_ERR_PRM_FILE_UNREADABLE = 304;
constexpr int32_t TVN_ERR_NOT_INITIALIZED_CORRECTLY = 310;
constexpr int32_t TVN_ERR_FTP_LOGIN = 321;
constexpr int32_t TVN_ERR_FTP_DOWNLOAD_PRM = 322;
constexpr int32_t TVN_ERR_FTP_UPLOAD_PRM = 323;
constexpr int32_t TVN_ERR_FTP_DOWNLOAD_DEFAULT_PRM = 324;
constexpr int32_t TVN_ERR_SETTINGS_FILE_UNREADABLE = 325;
constexpr int32_t TVN_ERR_WORK_FOLDER = 326;
constexpr int32_t TVN_ERR_FTP_UPDATE_PRM = 327;
constexpr int32_t TVN_ERR_BACKUP_FOLDER = 328;

// Connection and tasks.
constexpr int32_t TVN_ERR_CONNECT_331 = 331;
constexpr int32_t TVN_ERR_CONNECTION_ONGOING = 332;
// 361 carries the same name with its number added. Code that tolerates an abort with nothing
// running has to accept both values.
constexpr int32_t TVN_ERR_NOTHING_TO_ABORT = 351;
constexpr int32_t TVN_ERR_TIMED_OUT = 352;
constexpr int32_t TVN_ERR_ALREADY_CONNECTED = 353;
constexpr int32_t TVN_ERR_CONNECT_354 = 354;
constexpr int32_t TVN_ERR_CONNECT_355 = 355;
constexpr int32_t TVN_ERR_PING = 356;
constexpr int32_t TVN_ERR_CONNECT_357 = 357;
constexpr int32_t TVN_ERR_INDEX_SEARCH = 358;
constexpr int32_t TVN_ERR_TASK_RUNNING = 359;
constexpr int32_t TVN_ERR_NOT_READY = 360;
constexpr int32_t TVN_ERR_NOTHING_TO_ABORT_361 = 361;
constexpr int32_t TVN_ERR_ADM_AUTO_SET = 362;
constexpr int32_t TVN_ERR_CALIBRATION_ONGOING = 364;
constexpr int32_t TVN_ERR_HOME_FAILED = 369;
constexpr int32_t TVN_ERR_NO_SMR_AT_HOME = 370;
constexpr int32_t TVN_ERR_JOG_TIMED_OUT = 371;
// The eight range codes follow one pattern: azimuth above, azimuth below, elevation above,
// elevation below, then the same four for the PNT. Adding 4 gives the PNT counterpart, so
// elevation below is 375 and 375 + 4 = 379. Keep the order if code computes one from another.
constexpr int32_t TVN_ERR_AZIMUTH_ABOVE_RANGE = 372;
constexpr int32_t TVN_ERR_AZIMUTH_BELOW_RANGE = 373;
constexpr int32_t TVN_ERR_ELEVATION_ABOVE_RANGE = 374;
constexpr int32_t TVN_ERR_ELEVATION_BELOW_RANGE = 375;
constexpr int32_t TVN_ERR_PNT_AZIMUTH_ABOVE_RANGE = 376;
constexpr int32_t TVN_ERR_PNT_AZIMUTH_BELOW_RANGE = 377;
constexpr int32_t TVN_ERR_PNT_ELEVATION_ABOVE_RANGE = 378;
constexpr int32_t TVN_ERR_PNT_ELEVATION_BELOW_RANGE = 379;
constexpr int32_t TVN_ERR_INITIALIZATION_IN_PROGRESS = 380;

// Environment set points.
constexpr int32_t TVN_ERR_PRESSURE_TOO_LOW = 381;
constexpr int32_t TVN_ERR_PRESSURE_TOO_HIGH = 382;
constexpr int32_t TVN_ERR_TEMPERATURE_TOO_LOW = 383;
constexpr int32_t TVN_ERR_TEMPERATURE_TOO_HIGH = 384;
constexpr int32_t TVN_ERR_HUMIDITY_TOO_LOW = 385;
constexpr int32_t TVN_ERR_HUMIDITY_TOO_HIGH = 386;

// Searches, distance reset and homing.
constexpr int32_t TVN_ERR_SPIRAL_SEARCH_TIMED_OUT = 400;
constexpr int32_t TVN_ERR_LOCK_ON_FAILED = 401;
constexpr int32_t TVN_ERR_TARGET_SEARCH_FAILED = 402;
constexpr int32_t TVN_ERR_DISTANCE_RESET_FAILED = 403;
constexpr int32_t TVN_ERR_SMR_MOVING_DURING_RESET = 404;
constexpr int32_t TVN_ERR_TRACK_LOST_DURING_RESET = 405;
constexpr int32_t TVN_ERR_DISTANCE_INCORRECT = 406;
constexpr int32_t TVN_ERR_ADM_INTENSITY_LOW = 407;
constexpr int32_t TVN_ERR_ADM_SEARCH_TIMED_OUT = 408;
// One of three homing results with different numbers: 369, 409 and 443. Comparing with a single
// one misses the other two.
constexpr int32_t TVN_ERR_HOMING_FAILED = 409;
constexpr int32_t TVN_ERR_DISTANCE_RESET_ONGOING = 411;
constexpr int32_t TVN_ERR_LEVEL_OUT_OF_RANGE_430 = 430;
constexpr int32_t TVN_ERR_LEVEL_OUT_OF_RANGE_431 = 431;
constexpr int32_t TVN_ERR_NOT_TRACKING_OR_DISTANCE = 440;
// Has the same wording as 380, so a caller that waits for initialization to end should treat both
// alike.
constexpr int32_t TVN_ERR_INITIALIZATION_IN_PROGRESS_441 = 441;
constexpr int32_t TVN_ERR_INTENSITY_LOW = 442;
constexpr int32_t TVN_ERR_REMOTE_HOME_FAILED = 443;
constexpr int32_t TVN_ERR_LED_OPERATION = 460;

// Data collection.
constexpr int32_t TVN_ERR_COLLECTION_PARAMETER_470 = 470;
constexpr int32_t TVN_ERR_COLLECTION_PARAMETER_471 = 471;
constexpr int32_t TVN_ERR_COLLECTION_ONGOING = 472;
constexpr int32_t TVN_ERR_COLLECTION_PARAMETER_473 = 473;
constexpr int32_t TVN_ERR_COLLECTION_MODE_UNKNOWN = 474;
constexpr int32_t TVN_ERR_COLLECTION_NOT_INITIALIZED = 475;
constexpr int32_t TVN_ERR_NO_COLLECTION = 476;
constexpr int32_t TVN_ERR_COLLECTION_STARTED = 477;
constexpr int32_t TVN_ERR_COLLECTION_INIT_FAILED = 481;
constexpr int32_t TVN_ERR_COLLECTION_SETUP_FAILED = 482;
constexpr int32_t TVN_ERR_COLLECTION_MODE_FAILED = 483;
constexpr int32_t TVN_ERR_COLLECTION_CHANNEL_FAILED = 484;
constexpr int32_t TVN_ERR_DATA_SIZE_OUT_OF_RANGE = 485;
constexpr int32_t TVN_ERR_COLLECTION_START_RETRY = 486;
constexpr int32_t TVN_ERR_COLLECTION_START_FAILED = 487;
constexpr int32_t TVN_ERR_COLLECTION_ABORT_FAILED = 489;
constexpr int32_t TVN_ERR_STATIC_COLLECTION_FAILED = 490;

// Accessories: probes, scanner, tracking sensor, camera.
constexpr int32_t TVN_ERR_PROBE_UNSTABLE = 509;
constexpr int32_t TVN_ERR_ACCESSORY_OUT_OF_RANGE = 510;
constexpr int32_t TVN_ERR_TIP_OFFSET_OUT_OF_RANGE = 511;
constexpr int32_t TVN_ERR_PROBE_PRM_NOT_FOUND = 512;
constexpr int32_t TVN_ERR_PROBE_PRM_FORMAT = 513;
// Accessory absence is spread over several codes: 515 here, 542 for the scanner, 552 for the PNT
// and 652 in the parameter file group. They are not adjacent, so each needs its own comparison.
constexpr int32_t TVN_ERR_ACCESSORY_NOT_DETECTED = 515;
constexpr int32_t TVN_ERR_ACCESSORY_PRM_PARSE = 516;
constexpr int32_t TVN_ERR_PROBE_MOVING = 517;
constexpr int32_t TVN_ERR_PROBE_DATA_NOT_COLLECTED = 518;
constexpr int32_t TVN_ERR_NOT_TRACKING_PROBE_CENTER = 519;
constexpr int32_t TVN_ERR_GLOBAL_CAL_POSITION = 520;
constexpr int32_t TVN_ERR_GLOBAL_CAL_OPTIMIZATION = 521;
constexpr int32_t TVN_ERR_GLOBAL_CAL_ACCURACY = 522;
constexpr int32_t TVN_ERR_PROBE_NOT_READY = 523;
constexpr int32_t TVN_ERR_SCAN_NOT_READY = 524;
constexpr int32_t TVN_ERR_PROBE_MEASUREMENT_NOT_STARTED = 526;
constexpr int32_t TVN_ERR_PROBE_MEASUREMENT_TIMED_OUT = 527;
constexpr int32_t TVN_ERR_SCANNER_NOT_INITIALIZED = 540;
constexpr int32_t TVN_ERR_SCANNER_NOT_READY = 541;
constexpr int32_t TVN_ERR_SCANNER_NOT_DETECTED = 542;
constexpr int32_t TVN_ERR_SCANNER_CALIBRATION_FAILED = 543;
constexpr int32_t TVN_ERR_PNT_PRM_NOT_FOUND = 550;
constexpr int32_t TVN_ERR_PNT_PRM_NOT_LOADED = 551;
constexpr int32_t TVN_ERR_PNT_NOT_DETECTED = 552;
constexpr int32_t TVN_ERR_PNT_PRM_FORMAT = 553;
constexpr int32_t TVN_ERR_NOT_TRACKING_PNT = 554;
constexpr int32_t TVN_ERR_CAMERA_DIALOG = 561;
constexpr int32_t TVN_ERR_CAMERA_CALIBRATION_NOT_FOUND = 562;
constexpr int32_t TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND = 570;
constexpr int32_t TVN_ERR_SCANNER_CALIBRATION_FORMAT = 571;
constexpr int32_t TVN_ERR_SINGLE_POINT_NOT_FINISHED = 580;
constexpr int32_t TVN_ERR_SINGLE_POINT_NO_DATA = 581;
constexpr int32_t TVN_ERR_SINGLE_POINT_INVALID = 582;
constexpr int32_t TVN_ERR_PLACE_SMR_AT_SCANNER_CALIBRATION = 583;
constexpr int32_t TVN_ERR_PLACE_SPHERE_AT_SCANNER_CALIBRATION = 584;

// Accessory parameter files. 603 to 622, 624 to 645 and 668 share one text ("... PRM File
// format is not correct ...(#<code>)"): each marks the check that failed.
constexpr int32_t TVN_ERR_PRM_SERIAL_BLOCK_MISSING = 601;
constexpr int32_t TVN_ERR_PRM_PNT_ID_MISMATCH = 602;
// Lower bound of a range in which the codes between the bounds have no names of their own. A
// result of 610, for example, matches no constant here and is recognised only by lying between 603
// and 645.
constexpr int32_t TVN_ERR_ACCESSORY_PRM_FORMAT_FIRST = 603;
// Inclusive upper bound; 646, the next value, already has another meaning. The full test for the
// shared text is 603 <= code <= 645 with code != 623, or code == 668.
constexpr int32_t TVN_ERR_ACCESSORY_PRM_FORMAT_LAST = 645;  // except 623
// Lies inside the bounds above, so it has to be tested before the range or be excluded from it;
// otherwise an ID mismatch is taken for a format error.
constexpr int32_t TVN_ERR_PRM_PROBE_ID_MISMATCH = 623;
constexpr int32_t TVN_ERR_ACCESSORY_PRM_NOT_FOUND = 646;
constexpr int32_t TVN_ERR_SMR_LOCATION = 647;
constexpr int32_t TVN_ERR_BEAM_NOT_ON_SMR = 649;
constexpr int32_t TVN_ERR_BEAM_NOT_ON_PROBE = 650;
constexpr int32_t TVN_ERR_PROBE_ANGLES_OUT_OF_TOLERANCE = 651;
constexpr int32_t TVN_ERR_ACCESSORY_NOT_FOUND = 652;
constexpr int32_t TVN_ERR_OTHER_OPERATION_ONGOING = 653;
constexpr int32_t TVN_ERR_NO_REFERENCE_POINT = 661;
constexpr int32_t TVN_ERR_DIALOG_BUSY = 664;
constexpr int32_t TVN_ERR_GLOBAL_COMPENSATION_FAILED = 665;
// Belongs with the format codes but stands outside their bounds, so a range test alone misses it.
constexpr int32_t TVN_ERR_ACCESSORY_PRM_FORMAT_668 = 668;
constexpr int32_t TVN_ERR_VIRTUAL_LEVEL_NOT_DONE = 669;
constexpr int32_t TVN_ERR_OFFSET_CALIBRATION_TIMED_OUT = 670;
constexpr int32_t TVN_ERR_VIRTUAL_LEVEL_DISABLED = 681;
constexpr int32_t TVN_ERR_TRIGGER_MODE_701 = 701;
constexpr int32_t TVN_ERR_TRIGGER_MODE_702 = 702;
constexpr int32_t TVN_ERR_NO_GLOBAL_COMPENSATION_NEEDED = 705;
constexpr int32_t TVN_ERR_ENCODER_INDEX_NOT_FINISHED = 706;

// Instructions of the stylus verification dialog's status line (string-table texts).
constexpr int32_t TVN_MSG_PRESS_PROBE_VERIFY = 682;
constexpr int32_t TVN_MSG_PRESS_RELEASE_TO_VERIFY = 683;
constexpr int32_t TVN_MSG_PRESS_MEASURE_SMR = 684;
constexpr int32_t TVN_MSG_MEASURING_SMR = 703;
constexpr int32_t TVN_MSG_LOCK_BEAM_FIRST = 1008;
constexpr int32_t TVN_MSG_NOT_TRACKING = 1013;

// Features and modes.
constexpr int32_t TVN_ERR_CAPTURE_MASK = 802;
constexpr int32_t TVN_ERR_DIAGNOSTIC_MODE = 803;
constexpr int32_t TVN_ERR_FUNCTION_REMOVED = 805;
constexpr int32_t TVN_ERR_NO_CAMERA = 806;
constexpr int32_t TVN_ERR_SERVO_POWER_OFF = 808;
constexpr int32_t TVN_ERR_COLLECTION_MODE_UNSUPPORTED = 809;
constexpr int32_t TVN_ERR_MULTI_SMR_UNSUPPORTED = 810;
constexpr int32_t TVN_ERR_SINGLE_POINT_MODE_DISABLED = 811;
constexpr int32_t TVN_ERR_RESERVED = 812;
constexpr int32_t TVN_ERR_TIP_VERIFICATION_NOT_STARTED = 813;
constexpr int32_t TVN_ERR_INFIELD_CALIBRATION_NOT_STARTED = 814;
constexpr int32_t TVN_ERR_TIP_CALIBRATION_FAILED = 815;
// The broadest of the unsupported codes in this block; 809 and 810 name a specific feature, and 6
// is a further general one. Code that falls back when something is unsupported has to consider all
// four.
constexpr int32_t TVN_ERR_FEATURE_UNSUPPORTED = 816;
constexpr int32_t TVN_ERR_ALREADY_RUNNING = 817;
// Carries the ERR prefix although it names a completion, as 823 and 824 do. The prefix alone does
// not decide whether an operation went wrong.
constexpr int32_t TVN_ERR_MULTI_SMR_FINISHED = 818;
constexpr int32_t TVN_ERR_NOT_HOMED = 819;
constexpr int32_t TVN_ERR_VIRTUAL_LEVEL_HOMING = 820;
constexpr int32_t TVN_ERR_TEACHING_PLAN_MISSING = 821;
constexpr int32_t TVN_ERR_TEACHING_NOT_STARTED = 822;
constexpr int32_t TVN_ERR_TEACH_TO_DRIVE_FINISHED = 823;
constexpr int32_t TVN_ERR_TEACHING_DONE = 824;
constexpr int32_t TVN_ERR_NO_CAMERA_825 = 825;
constexpr int32_t TVN_ERR_TEACH_ITERATIONS = 826;
constexpr int32_t TVN_ERR_TIP_NOT_DEFINED = 828;
constexpr int32_t TVN_ERR_NO_RESPONSE = 829;
constexpr int32_t TVN_ERR_AVERAGE_TIME_LIMIT = 830;
// With no text for this code or the next, a message lookup has nothing specific to offer, so a
// caller should report the number as well.
constexpr int32_t TVN_ERR_SEARCH_TOO_FAR = 835;      // has no text
constexpr int32_t TVN_ERR_SCANNER_LINK_DOWN = 836;  // has no text
constexpr int32_t TVN_ASK_STOP_MEASUREMENT = 998;   // a question (Yes/No)

// Status texts of the stylus offset calibration dialog (string-table ids, not results); it
// also shows 703 and 1013 above.
constexpr int32_t TVN_MSG_PRESS_CALIBRATE_OFFSET = 666;
constexpr int32_t TVN_MSG_OFFSET_CALIBRATION_DONE = 667;
constexpr int32_t TVN_MSG_CALIBRATING_OFFSET = 704;
constexpr int32_t TVN_MSG_PRESS_RELEASE_TO_CALIBRATE = 707;

// Camera states.
constexpr int32_t TVN_ORDELL_REMOTE_CHANNEL = 2000;
constexpr int32_t TVN_ORDELL_NO_REMOTE_CHANNEL = 2001;
constexpr int32_t TVN_ORDELL_SINGLE_SMR = 2002;
constexpr int32_t TVN_ORDELL_MULTI_SMR = 2003;
constexpr int32_t TVN_ORDELL_MANUAL_LOCKING = 2004;
constexpr int32_t TVN_ORDELL_LIVE_VIDEO = 2005;
constexpr int32_t TVN_ORDELL_LISTENING = 2006;
constexpr int32_t TVN_ORDELL_CALIBRATION = 2007;
constexpr int32_t TVN_ORDELL_FIRST_POINT_CALIBRATED = 2008;
constexpr int32_t TVN_ORDELL_SECOND_POINT_CALIBRATED = 2009;
constexpr int32_t TVN_ORDELL_CALIBRATION_COMPLETED = 2010;
constexpr int32_t TVN_ORDELL_SEARCHING = 2011;
constexpr int32_t TVN_ORDELL_LOCKED_TRACKING = 2012;
constexpr int32_t TVN_ORDELL_SMR_NOT_FOUND = 2013;
constexpr int32_t TVN_ORDELL_SMR_TOO_CLOSE = 2014;
constexpr int32_t TVN_ORDELL_SMR_TOO_FAR = 2015;
constexpr int32_t TVN_ORDELL_INFIELD_CALIBRATION_OK = 2016;
constexpr int32_t TVN_ORDELL_INFIELD_CALIBRATION_FAILED = 2017;
constexpr int32_t TVN_ORDELL_CALIBRATION_FILE_MISSING = 2018;
constexpr int32_t TVN_ORDELL_ALL_SMRS_MEASURED = 2019;
constexpr int32_t TVN_ORDELL_LOCKED_IDLE = 2020;
constexpr int32_t TVN_ORDELL_SELECTED_SMR_LOCKED = 2021;
constexpr int32_t TVN_ORDELL_SELECTED_SMR_FAILED = 2022;

}  // namespace TVNSVII
