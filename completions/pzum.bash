# bash completion for pzum: commands, options, and package names from pzum itself (the
# installed packages and the catalogue), asked of the same pzum on the same system root.

# Package names: $1 is --installed or --available; the other arguments go before "list".
_pzum_names() {
    local which=$1
    shift
    local name rest
    # The first line is the header.
    "${COMP_WORDS[0]}" "$@" --format csv list "$which" 2>/dev/null | tail -n +2 |
        while IFS=, read -r name rest; do
            name=${name#\"}
            printf '%s\n' "${name%\"}"
        done
}

_pzum() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="allowed install upgrade reinstall remove autoremove mark refresh cleanup
        check recover list search info files owner verify depends rdepends plan trust hold unhold
        history repo changelog undo"
    local globals="--format --yes --dry-run --verbose --image --root --wait --color --help
        --version"

    # "--opt=value" reaches us as three words: --opt, "=" and the value.
    local opt=$prev
    [[ $prev == = && $COMP_CWORD -ge 2 ]] && opt=${COMP_WORDS[COMP_CWORD - 2]}
    [[ $cur == = ]] && cur=
    if [[ $prev == = || ( $prev == --* && $cur != -* ) ]]; then
        case $opt in
        --format)
            COMPREPLY=($(compgen -W "text csv ldif json" -- "$cur"))
            return
            ;;
        --color | --colour)
            COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
            return
            ;;
        --root)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --wait | -o)
            COMPREPLY=()
            return
            ;;
        esac
    fi

    # The command, the words after it, and the system root the line names.
    local cmd="" sub="" i word
    local -a root=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --root)
            if [[ ${COMP_WORDS[i + 1]} == = ]]; then
                root=(--root "${COMP_WORDS[i + 2]}")
                ((i += 2))
            else
                root=(--root "${COMP_WORDS[i + 1]}")
                ((i++))
            fi
            ;;
        --format | --wait | --color | --colour | -o)
            if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i += 2)); else ((i++)); fi
            ;;
        -*) ;;
        *)
            if [[ -z $cmd ]]; then
                cmd=$word
            elif [[ -z $sub ]]; then
                sub=$word
            fi
            ;;
        esac
    done

    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$globals" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local own=""
    case $cmd in
    install | upgrade) own="-o" ;;
    remove) own="--only --purge" ;;
    mark) own="--explicit --dependency" ;;
    list) own="--installed --available --updates" ;;
    depends) own="--tree" ;;
    files | owner) own="--catalogue" ;;
    trust) own="--list --remove" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$own $globals" -- "$cur"))
        return
    fi

    local IFS=$'\n'
    case $cmd in
    install)
        COMPREPLY=($(compgen -W "$(_pzum_names --available "${root[@]}")" -- "$cur")
            $(compgen -f -X '!*.zuk' -- "$cur") $(compgen -d -S / -- "$cur"))
        ;;
    upgrade | reinstall | remove | mark | verify | hold | unhold)
        COMPREPLY=($(compgen -W "$(_pzum_names --installed "${root[@]}")" -- "$cur"))
        ;;
    history | undo)
        # The ids the history lists, first word of each line.
        COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" "${root[@]}" history 2>/dev/null |
            cut -d' ' -f1)" -- "$cur"))
        ;;
    info | depends | rdepends | files | changelog)
        COMPREPLY=($(compgen -W "$(_pzum_names --installed "${root[@]}")
$(_pzum_names --available "${root[@]}")" -- "$cur") $(compgen -f -X '!*.zuk' -- "$cur"))
        ;;
    plan)
        if [[ -z $sub ]]; then
            COMPREPLY=($(compgen -W $'install\nupgrade\nremove' -- "$cur"))
        elif [[ $sub == remove ]]; then
            COMPREPLY=($(compgen -W "$(_pzum_names --installed "${root[@]}")" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_pzum_names --available "${root[@]}")" -- "$cur"))
        fi
        ;;
    owner)
        COMPREPLY=($(compgen -f -- "$cur"))
        ;;
    repo)
        if [[ -z $sub ]]; then
            COMPREPLY=($(compgen -W $'list\nadd\nremove\nenable\ndisable' -- "$cur"))
        elif [[ $sub == add ]]; then
            COMPREPLY=($(compgen -d -- "$cur"))
        elif [[ $sub != list ]]; then
            # "enabled  LOCATION" or "disabled LOCATION", one a line.
            COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" "${root[@]}" repo list 2>/dev/null |
                sed -n 's/^[a-z]* *//p')" -- "$cur"))
        fi
        ;;
    trust)
        COMPREPLY=($(compgen -f -X '!*.pem' -- "$cur") $(compgen -d -S / -- "$cur"))
        ;;
    *)
        COMPREPLY=()
        ;;
    esac
    # Sort and drop duplicates (a name both installed and in the catalogue).
    COMPREPLY=($(printf '%s\n' "${COMPREPLY[@]}" | sort -u))
}

complete -F _pzum pzum
