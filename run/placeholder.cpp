#include "list/url_list.h"
