/*
 * Allows another attempt after a failed connect: with 3 retries, attempts 1 to 3 qualify and the
 * fourth does not.
 */
#include "checker/connect_retry.h"

bool retryConnect(bool failedToConnect, int attemptsMade, int retries) {
    return failedToConnect && attemptsMade <= retries;
}
