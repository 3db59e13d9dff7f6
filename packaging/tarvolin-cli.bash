# bash completion for tarvolin-cli(1): its commands, each command's options, the words of the
# options that take one of a few, files, and the serial ports present for --rtu.
# Installed as share/bash-completion/completions/tarvolin-cli, where bash-completion loads it
# the first time tarvolin-cli is completed.

# The commands, in the order of tarvolin-cli --help.
_tarvolin_cli_commands="read device write snapshot download console log fifo remote settime update scan listen check report"

# What every command on a station takes: the line, many stations, the output.
_tarvolin_cli_station="--tcp --rtu --baud --parity --rtu-tcp --unit --settings --klp4 --stations --jobs --output --format --quiet --help"

# The options that take a value: the word after one of them is that value, never the command
# or one of its words.
_tarvolin_cli_valued="--tcp --rtu --baud --parity --rtu-tcp --unit --settings --stations --jobs --output --format --map --virtual-unit --count --interval --read-across --wait --command --type --serial --byte --word --junit --json --check --reference --technician --log-file --rates --parities --units --mode --latency --range --gap-tolerance --seconds"

# Each command's options.
_tarvolin_cli_options() {
    case $1 in
    read) echo "$_tarvolin_cli_station --map --virtual-unit --count --interval" ;;
    device) echo "$_tarvolin_cli_station --count --interval --read-across" ;;
    write) echo "$_tarvolin_cli_station --map --virtual-unit" ;;
    snapshot) echo "$_tarvolin_cli_station --with-virtual --virtual-unit --yes --include-clock --other-station" ;;
    download) echo "$_tarvolin_cli_station" ;;
    console) echo "$_tarvolin_cli_station --wait" ;;
    log) echo "$_tarvolin_cli_station --follow --interval" ;;
    fifo) echo "$_tarvolin_cli_station --follow --interval" ;;
    remote) echo "$_tarvolin_cli_station --command --type --serial --byte --word --byte-hex --word-hex --broadcast --hexdump" ;;
    settime) echo "$_tarvolin_cli_station" ;;
    update) echo "$_tarvolin_cli_station" ;;
    scan) echo "--rtu --tcp --rtu-tcp --rates --parities --units --mode --latency --range --jobs --format --quiet --help" ;;
    listen) echo "--rtu --baud --parity --gap-tolerance --seconds --format --quiet --help" ;;
    check) echo "$_tarvolin_cli_station --junit --json --map --virtual-unit" ;;
    report) echo "$_tarvolin_cli_station --check --reference --technician --log-file --with-virtual --virtual-unit" ;;
    esac
}

# The words an option's value is one of.
_tarvolin_cli_values() {
    case $1 in
    --format) echo "table csv json" ;;
    --map) echo "data1 virtual" ;;
    --parity) echo "none odd even 2stop" ;;
    --parities) echo "none odd even 2stop" ;;
    --mode) echo "find sweep" ;;
    --command) echo "INF NVR NVW DBR AUT VER OPR DATA FUREM AUX1 AUX2" ;;
    esac
}

# The serial ports present, adapters under their lasting /dev/serial/by-id names first, as the
# window's port box lists them; a path elsewhere (a pseudo-terminal's link) is a file.
_tarvolin_cli_serial_ports() {
    if [[ $cur == /* && $cur != /dev/* ]]; then
        _filedir
        return
    fi
    local port ports=()
    for port in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [[ -e $port ]] && ports+=("$port")
    done
    COMPREPLY=($(compgen -W "${ports[*]}" -- "$cur"))
}

_tarvolin_cli() {
    local cur prev words cword split
    _init_completion -s || return

    # The command is the first word that is neither an option nor an option's value; the
    # words after it that are neither are its arguments.
    local i word command="" arguments=() ended=""
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $ended && $word == -- ]]; then
            ended=1
        elif [[ -z $ended && $word == -* ]]; then
            [[ $word != *=* && " $_tarvolin_cli_valued " == *" $word "* ]] && ((i++))
        elif [[ -z $command ]]; then
            command=$word
        else
            arguments+=("$word")
        fi
    done

    if [[ -z $ended && " $_tarvolin_cli_valued " == *" $prev "* ]]; then
        local values
        case $prev in
        --rtu) _tarvolin_cli_serial_ports ;;
        --settings | --stations | --junit | --json | --reference | --log-file) _filedir ;;
        --check) _filedir '@(yaml|yml)' ;;
        --output) _filedir -d ;;
        --baud) COMPREPLY=($(compgen -W "1200 2400 4800 9600 19200 38400 57600 115200" -- "$cur")) ;;
        --rates | --parities)
            # A list: the item after the last comma.
            values=$(_tarvolin_cli_values "$prev")
            [[ $prev == --rates ]] && values="1200 2400 4800 9600 19200 38400 57600 115200"
            local head=""
            [[ $cur == *,* ]] && head=${cur%,*},
            COMPREPLY=($(compgen -P "$head" -W "$values" -- "${cur##*,}"))
            compopt -o nospace
            ;;
        *)
            values=$(_tarvolin_cli_values "$prev")
            [[ -n $values ]] && COMPREPLY=($(compgen -W "$values" -- "$cur"))
            ;;
        esac
        return
    fi
    [[ $split == true ]] && return

    if [[ -z $ended && $cur == -* ]]; then
        if [[ -z $command ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_tarvolin_cli_options "$command")" -- "$cur"))
        fi
        return
    fi

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$_tarvolin_cli_commands" -- "$cur"))
        return
    fi
    case $command in
    snapshot)
        case ${#arguments[@]} in
        0) COMPREPLY=($(compgen -W "save compare restore" -- "$cur")) ;;
        1) if [[ ${arguments[0]} == save ]]; then _filedir; else _filedir csv; fi ;;
        esac
        ;;
    download | report)
        ((${#arguments[@]} == 0)) && _filedir
        ;;
    check)
        ((${#arguments[@]} == 0)) && _filedir '@(yaml|yml)'
        ;;
    esac
} &&
    complete -F _tarvolin_cli tarvolin-cli

# ex: filetype=sh
