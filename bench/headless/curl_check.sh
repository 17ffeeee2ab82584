#!/usr/bin/env bash
# One partner URL checked the way a shell script would do it, with the same two requests as Ostrel:
# a status probe that does not follow redirects, then the page, searched for the own URL.
# Usage: curl_check.sh OWN_TEXT URL   (one "URL,result" line on stdout)
own=$1
url=$2
agent='Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)'
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Accept: */*' -A "$agent" "$url")
case $status in
    200 | 301) ;;
    *)
        echo "$url,$status"
        exit 0
        ;;
esac
if curl -s -L -H 'Accept: */*' -A "$agent" "$url" | grep -qiF -- "$own"; then
    echo "$url,OK"
else
    echo "$url,Not Find!"
fi
